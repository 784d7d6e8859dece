/*
 * The GTK backend of WindowImplBase. Native wraps an undecorated GtkWindow holding a GtkLayout
 * canvas and is registered as a NativeWindow under an HWND. GTK signals become kit messages sent
 * to HandleMessage, and pointer and key events go to controls, text boxes, frame dragging and
 * resizing. Create reads and parses the skin, builds Native, registers the handle and sends
 * WM_CREATE, whose default handler builds the controls. Closing runs DestroyNative, which sends
 * WM_DESTROY, drops the controls, unregisters the window, frees Native, then sends WM_NCDESTROY
 * and calls OnFinalMessage. Since any sent message may destroy the window, callers re-check
 * IsLiveWindow on a saved handle before touching state again.
 */
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>

#include "platform/kit/button.h"
#include "platform/kit/class_socket.h"
#include "platform/kit/control_builder.h"
#include "platform/icon/icon_pixbuf_gtk.h"
#include "platform/kit/message_loop.h"
#include "platform/kit/native_host_gtk.h"
#include "platform/kit/native_window.h"
#include "platform/kit/paint_context_gtk.h"
#include "platform/kit/skin_archive.h"
#include "platform/kit/text.h"
#include "platform/kit/text_entry.h"
#include "platform/kit/window.h"
#include "platform/kit/window_ops.h"

namespace jrn::kit {

class WindowImplBase::Native : public NativeWindow {
 public:
  explicit Native(WindowImplBase* owner) : owner_(owner) {}
  // Teardown clears the remaining GTK objects, signal connections and the pending idle callback.
  ~Native() override { Teardown(); }

  bool Build(const std::u16string& title, int x, int y, int cx, int cy);
  void Teardown();

  // NativeWindow.
  LRESULT WndProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    return owner_->HandleMessage(message, wparam, lparam);
  }
  void Show(int command) override;
  bool IsVisible() const override { return gtk_widget_get_visible(window_); }
  bool IsIconic() const override { return iconic_; }
  bool IsZoomed() const override { return zoomed_; }
  RECT GetWindowRect() const override { return rect_; }
  void SetPos(int x, int y, int cx, int cy, UINT flags) override;
  // Goes through the owner so that WM_DESTROY, WM_NCDESTROY and OnFinalMessage are all sent.
  void Destroy() override { owner_->DestroyNative(true); }
  void Activate() override;
  void Raise() override;
  void Redraw() override;
  HWND GetParent() const override { return owner_->parent_; }

  void ApplyGeometryHints();
  bool FrameDrag(int x, int y, int button, unsigned time);
  void SetIcon(WPARAM which, HICON icon);

  WindowImplBase* owner_;
  GtkWidget* window_ = nullptr;
  GtkWidget* canvas_ = nullptr;
  // Null while Build runs; Create sets it right after registration, before any message is sent.
  HWND hwnd_ = nullptr;
  // The window's screen rectangle, set at once by Build and SetPos and later confirmed by
  // configure events.
  RECT rect_;
  bool iconic_ = false;
  bool zoomed_ = false;
  bool init_sent_ = false;
  // The source id of the pending "windowinit" idle, or 0; Teardown removes it so the callback
  // never runs after this Native is gone.
  guint init_idle_ = 0;
  HICON icons_[2] = {nullptr, nullptr};
  Control* hover_ = nullptr;
  // Raw pointers into the control tree; pressed_ is the control under a press, compared with the
  // control under the release.
  Control* pressed_ = nullptr;
  // The text box that has the keyboard, and the input method feeding it.
  TextEntry* focus_ = nullptr;
  GtkIMContext* im_ = nullptr;

  void SetFocusEntry(TextEntry* entry);

 private:
  bool SizeBoxEdge(int x, int y, GdkWindowEdge* edge) const;
  static gboolean OnDelete(GtkWidget*, GdkEvent*, Native* self);
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* e, Native* self);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, Native* self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* e, Native* self);
  static gboolean OnKeyAfter(GtkWidget*, GdkEventKey* e, Native* self);
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, Native* self);
  static gboolean OnPress(GtkWidget*, GdkEventButton* e, Native* self);
  static gboolean OnRelease(GtkWidget*, GdkEventButton* e, Native* self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, Native* self);
  static gboolean OnLeave(GtkWidget*, GdkEventCrossing*, Native* self);
  static void OnCommit(GtkIMContext*, const char* text, Native* self);
  static gboolean SendWindowInit(gpointer data);
};

namespace {

WindowImplBase::Native* NativeOf(HWND hwnd);

}  // namespace

// A popup window is used for menu windows, and a window whose parent is a live kit window becomes
// transient for it. Always returns true.
bool WindowImplBase::Native::Build(const std::u16string& title, int x, int y,
                                   int cx, int cy) {
  window_ = gtk_window_new(owner_->popup_ ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  // Keeps a reference of its own, which Teardown drops after destroying the widget.
  g_object_ref_sink(window_);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_title(GTK_WINDOW(window_), ToUtf8(title).c_str());
  std::string cls = ToUtf8(owner_->GetWindowClassName());
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_window_set_wmclass(GTK_WINDOW(window_), cls.c_str(), cls.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (owner_->popup_) {
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_POPUP_MENU);
  }
  if (owner_->ex_style_ & WS_EX_TOOLWINDOW)
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
  // Null when the parent is not a registered kit window, in which case the window gets no
  // transient parent.
  if (Native* parent = NativeOf(owner_->parent_))
    gtk_window_set_transient_for(GTK_WINDOW(window_), GTK_WINDOW(parent->window_));

  canvas_ = gtk_layout_new(nullptr, nullptr);
  gtk_widget_set_app_paintable(canvas_, TRUE);
  gtk_widget_add_events(canvas_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                     GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
  gtk_container_add(GTK_CONTAINER(window_), canvas_);
  gtk_widget_show(canvas_);

  // The size hints are set before the default size, so the first size request is already clamped
  // by the toolkit.
  ApplyGeometryHints();
  gtk_window_set_default_size(GTK_WINDOW(window_), cx, cy);
  gtk_window_move(GTK_WINDOW(window_), x, y);
  // Seeded now so that Layout during WM_CREATE already sees the requested size, before the first
  // configure event arrives.
  rect_ = RECT{x, y, x + cx, y + cy};

  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(OnConfigure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(OnWindowState), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
  // Runs only when the earlier handlers, OnKey included, left the key unhandled; a TRUE from OnKey
  // stops the emission before this one is reached.
  g_signal_connect_after(window_, "key-press-event", G_CALLBACK(OnKeyAfter), this);
  g_signal_connect(canvas_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(canvas_, "button-press-event", G_CALLBACK(OnPress), this);
  g_signal_connect(canvas_, "button-release-event", G_CALLBACK(OnRelease), this);
  g_signal_connect(canvas_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(canvas_, "leave-notify-event", G_CALLBACK(OnLeave), this);
  // A multi-context chooses the user's input method; committed text arrives at OnCommit.
  im_ = gtk_im_multicontext_new();
  g_signal_connect(im_, "commit", G_CALLBACK(OnCommit), this);
  return true;
}

// Handlers are disconnected before the objects are released, so no signal can reach this Native
// during destruction. Fields are nulled, so a second call does nothing.
void WindowImplBase::Native::Teardown() {
  if (init_idle_) g_source_remove(init_idle_);
  init_idle_ = 0;
  focus_ = nullptr;
  if (im_) {
    g_signal_handlers_disconnect_by_data(im_, this);
    gtk_im_context_set_client_window(im_, nullptr);
    g_object_unref(im_);
    im_ = nullptr;
  }
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(canvas_, this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
    window_ = canvas_ = nullptr;
  }
}

// A minimum is set when either dimension is positive, with the other raised to 1; e.g. mininfo
// "300,0" gives 300x1. A maximum needs both dimensions positive, and an empty mask clears earlier
// hints.
void WindowImplBase::Native::ApplyGeometryHints() {
  const SkinDocument& s = owner_->skin_;
  GdkGeometry geometry{};
  int mask = 0;
  if (s.min_size.cx > 0 || s.min_size.cy > 0) {
    geometry.min_width = std::max(1, s.min_size.cx);
    geometry.min_height = std::max(1, s.min_size.cy);
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (s.max_size.cx > 0 && s.max_size.cy > 0) {
    geometry.max_width = s.max_size.cx;
    geometry.max_height = s.max_size.cy;
    mask |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry,
                                static_cast<GdkWindowHints>(mask));
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
}

// iconic_ is set at once on minimise; later window-state events correct it. The default case
// deiconifies, unmaximises only for SW_RESTORE, and moves back to rect_ before showing, so the
// remembered position is kept.
void WindowImplBase::Native::Show(int command) {
  GtkWindow* w = GTK_WINDOW(window_);
  switch (command) {
    case SW_HIDE:
      gtk_widget_hide(window_);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      gtk_widget_show(window_);
      gtk_window_iconify(w);
      iconic_ = true;
      break;
    case SW_MAXIMIZE:
      gtk_widget_show(window_);
      gtk_window_maximize(w);
      break;
    case SW_SHOWNOACTIVATE:
      gtk_window_set_focus_on_map(w, FALSE);
      gtk_widget_show(window_);
      gtk_window_set_focus_on_map(w, TRUE);
      break;
    default:  // SW_SHOW, SW_SHOWNORMAL, SW_RESTORE
      if (iconic_) gtk_window_deiconify(w);
      iconic_ = false;
      if (command == SW_RESTORE && zoomed_) gtk_window_unmaximize(w);
      gtk_window_move(w, rect_.left, rect_.top);
      gtk_widget_show(window_);
      break;
  }
}

// The size is clamped to at least the skin's minimum and 1, and to the maximum where positive;
// e.g. cx 50 with mininfo 200 and no max becomes 200. rect_ and the layout change at once, and a
// move keeps the current size.
void WindowImplBase::Native::SetPos(int x, int y, int cx, int cy, UINT flags) {
  GtkWindow* w = GTK_WINDOW(window_);
  const RECT before = rect_;
  if (!(flags & SWP_NOSIZE)) {
    const SkinDocument& s = owner_->skin_;
    cx = std::max({cx, s.min_size.cx, 1});
    cy = std::max({cy, s.min_size.cy, 1});
    if (s.max_size.cx > 0) cx = std::min(cx, s.max_size.cx);
    if (s.max_size.cy > 0) cy = std::min(cy, s.max_size.cy);
    gtk_window_resize(w, cx, cy);
    rect_.right = rect_.left + cx;
    rect_.bottom = rect_.top + cy;
    owner_->Layout();
  }
  if (!(flags & SWP_NOMOVE)) {
    gtk_window_move(w, x, y);
    rect_ = RECT{x, y, x + rect_.width(), y + rect_.height()};
  }
  if (flags & SWP_SHOWWINDOW) Show(SW_SHOW);
  if (flags & SWP_HIDEWINDOW) Show(SW_HIDE);
  // As on Windows, the window hears of its new place at once; the
  // toolkit's later confirmation matches rect_ and adds nothing.
  if (rect_ != before) {
    HWND hwnd = hwnd_;
    if (rect_.width() != before.width() || rect_.height() != before.height())
      SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rect_.width(), rect_.height()));
    // The WM_SIZE handler may have destroyed the window and freed this Native, so nothing of it is
    // touched after that.
    if (!IsLiveWindow(hwnd)) return;
    WINDOWPOS pos{hwnd, rect_.left, rect_.top, rect_.width(), rect_.height(), flags};
    SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  }
}

// Does nothing for a hidden window; otherwise it both presents the window and asks GDK for the
// keyboard focus.
void WindowImplBase::Native::Activate() {
  if (!gtk_widget_get_visible(window_)) return;
  gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  if (GdkWindow* gw = gtk_widget_get_window(window_)) gdk_window_focus(gw, GDK_CURRENT_TIME);
}

void WindowImplBase::Native::Raise() {
  if (GdkWindow* gw = gtk_widget_get_window(window_)) gdk_window_raise(gw);
}

void WindowImplBase::Native::Redraw() {
  gtk_widget_queue_draw(canvas_);
}

// ICON_BIG goes to slot 1 and any other value to slot 0. The list is rebuilt from both slots and
// skips icons without a pixbuf, so a null icon clears its slot.
void WindowImplBase::Native::SetIcon(WPARAM which, HICON icon) {
  icons_[which == ICON_BIG ? 1 : 0] = icon;
  GList* list = nullptr;
  for (HICON i : icons_)
    if (GdkPixbuf* p = platform::IconPixbuf(i)) list = g_list_append(list, p);
  gtk_window_set_icon_list(GTK_WINDOW(window_), list);
  g_list_free(list);
}

// No resizing while maximised or when the minimum equals the maximum. x and y are window-relative,
// and corners take precedence over sides. Example: a size box of 4 on each side and width 400 puts
// (398, 2) on NORTH_EAST. A zero-width edge never matches a point inside the window.
bool WindowImplBase::Native::SizeBoxEdge(int x, int y, GdkWindowEdge* edge) const {
  const SkinDocument& s = owner_->skin_;
  if (zoomed_) return false;
  if (s.min_size.cx > 0 && s.min_size.cx == s.max_size.cx && s.min_size.cy == s.max_size.cy)
    return false;
  int w = rect_.width(), h = rect_.height();
  bool left = x < s.size_box.left, right = x >= w - s.size_box.right;
  bool top = y < s.size_box.top, bottom = y >= h - s.size_box.bottom;
  if (top && left) *edge = GDK_WINDOW_EDGE_NORTH_WEST;
  else if (top && right) *edge = GDK_WINDOW_EDGE_NORTH_EAST;
  else if (bottom && left) *edge = GDK_WINDOW_EDGE_SOUTH_WEST;
  else if (bottom && right) *edge = GDK_WINDOW_EDGE_SOUTH_EAST;
  else if (top) *edge = GDK_WINDOW_EDGE_NORTH;
  else if (bottom) *edge = GDK_WINDOW_EDGE_SOUTH;
  else if (left) *edge = GDK_WINDOW_EDGE_WEST;
  else if (right) *edge = GDK_WINDOW_EDGE_EAST;
  else return false;
  return true;
}

// Left button only, and never for popups; the size box takes precedence over the caption. Screen
// coordinates are derived from rect_ plus the press point.
bool WindowImplBase::Native::FrameDrag(int x, int y, int button, unsigned time) {
  if (button != 1 || owner_->popup_) return false;
  GdkWindowEdge edge;
  GdkWindow* gw = gtk_widget_get_window(window_);
  if (!gw) return false;
  int root_x = rect_.left + x, root_y = rect_.top + y;
  if (SizeBoxEdge(x, y, &edge)) {
    gtk_window_begin_resize_drag(GTK_WINDOW(window_), edge, button, root_x, root_y, time);
    return true;
  }
  const RECT& c = owner_->skin_.caption;
  int w = rect_.width();
  // The caption runs from left to width-right across and from top to bottom down, and needs bottom
  // > top. E.g. caption 0,0,0,30 on a 400-wide window moves for a press at (100,10) but not at
  // (100,40).
  if (c.bottom > c.top && x >= c.left && x < w - c.right && y >= c.top && y < c.bottom) {
    gtk_window_begin_move_drag(GTK_WINDOW(window_), button, root_x, root_y, time);
    return true;
  }
  return false;
}

// The window manager's close becomes SC_CLOSE, which by default leads to WM_CLOSE and
// DestroyNative. Returning TRUE stops GTK from destroying the widget itself.
gboolean WindowImplBase::Native::OnDelete(GtkWidget*, GdkEvent*, Native* self) {
  SendMessage(self->hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
  return TRUE;  // the window's handler decides
}

// A configure that only confirms what SetPos already stored in rect_ sends nothing. Layout runs
// before WM_SIZE, so handlers see the controls already placed.
gboolean WindowImplBase::Native::OnConfigure(GtkWidget*, GdkEventConfigure* e,
                                             Native* self) {
  HWND hwnd = self->hwnd_;
  RECT old = self->rect_;
  RECT now{e->x, e->y, e->x + e->width, e->y + e->height};
  self->rect_ = now;
  if (now.width() != old.width() || now.height() != old.height()) {
    self->owner_->Layout();
    WPARAM kind = self->iconic_ ? SIZE_MINIMIZED : self->zoomed_ ? SIZE_MAXIMIZED : SIZE_RESTORED;
    SendMessage(hwnd, WM_SIZE, kind, MAKELPARAM(now.width(), now.height()));
    // The window may have been destroyed by a WM_SIZE handler; self is not used after that.
    if (!IsLiveWindow(hwnd)) return FALSE;
  }
  if (now != old) {
    WINDOWPOS pos{hwnd, now.left, now.top, now.width(), now.height(), 0};
    SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  }
  return FALSE;
}

// Sends WM_SIZE with the current size only when the minimised or maximised state flips.
gboolean WindowImplBase::Native::OnWindowState(GtkWidget*, GdkEventWindowState* e,
                                               Native* self) {
  bool iconic = e->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  bool zoomed = e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  bool changed = iconic != self->iconic_ || zoomed != self->zoomed_;
  self->iconic_ = iconic;
  self->zoomed_ = zoomed;
  if (changed) {
    WPARAM kind = iconic ? SIZE_MINIMIZED : zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED;
    SendMessage(self->hwnd_, WM_SIZE, kind,
                MAKELPARAM(self->rect_.width(), self->rect_.height()));
  }
  return FALSE;
}

// Order: Alt+F4 first; then, for a visible focused text box, the input method first (composed text
// comes back through OnCommit), then Backspace, then a plain Enter in multi-line boxes. Everything
// else returns FALSE and can reach OnKeyAfter.
gboolean WindowImplBase::Native::OnKey(GtkWidget*, GdkEventKey* e, Native* self) {
  // Alt+F4 is the system's close, before any child sees the key.
  if (e->keyval == GDK_KEY_F4 && (e->state & GDK_MOD1_MASK)) {
    SendMessage(self->hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
    return TRUE;
  }
  TextEntry* entry = self->focus_;
  if (!entry || !entry->IsVisible()) return FALSE;
  if (gtk_im_context_filter_keypress(self->im_, e)) return TRUE;
  if (e->keyval == GDK_KEY_BackSpace) {
    entry->DeleteBackward();
    return TRUE;
  }
  if ((e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter) && entry->IsMultiline() &&
      !(e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK))) {
    entry->InsertText("\n");
    return TRUE;
  }
  return FALSE;
}

// The input method delivers UTF-8, which InsertText filters and limits.
void WindowImplBase::Native::OnCommit(GtkIMContext*, const char* text, Native* self) {
  if (self->focus_ && text) self->focus_->InsertText(text);
}

// The old box loses focus and the input method is reset, dropping any unfinished composition. The
// new box binds the input method to the canvas window; null only removes focus.
void WindowImplBase::Native::SetFocusEntry(TextEntry* entry) {
  if (focus_ == entry) return;
  if (focus_) {
    focus_->SetFocus(false);
    gtk_im_context_focus_out(im_);
    gtk_im_context_reset(im_);
  }
  focus_ = entry;
  if (entry) {
    entry->SetFocus(true);
    gtk_im_context_set_client_window(im_, gtk_widget_get_window(canvas_));
    gtk_im_context_focus_in(im_);
  }
}

// A nonzero answer from ResponseDefaultKeyEvent counts as handled and stops further processing of
// the key.
gboolean WindowImplBase::Native::OnKeyAfter(GtkWidget*, GdkEventKey* e, Native* self) {
  // Only keys no child handled reach here.
  if (e->keyval == GDK_KEY_Escape)
    return self->owner_->ResponseDefaultKeyEvent(VK_ESCAPE) != 0;
  if (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter)
    return self->owner_->ResponseDefaultKeyEvent(VK_RETURN) != 0;
  return FALSE;
}

// The id is cleared first because returning G_SOURCE_REMOVE ends the source, so Teardown must not
// remove it again.
gboolean WindowImplBase::Native::SendWindowInit(gpointer data) {
  auto* self = static_cast<Native*>(data);
  self->init_idle_ = 0;
  Notification n;
  n.type = "windowinit";
  n.sender = self->owner_->root_.get();
  self->owner_->Notify(n);
  return G_SOURCE_REMOVE;
}

// Repaints the whole control tree on each draw. The first draw schedules "windowinit" once, on an
// idle callback after drawing ends.
gboolean WindowImplBase::Native::OnDraw(GtkWidget*, cairo_t* cr, Native* self) {
  if (Control* root = self->owner_->root_.get()) {
    PaintContext pc{cr};
    root->Paint(pc);
  }
  if (!self->init_sent_) {
    // After the first frame, outside drawing, as the kit's paint manager
    // announces a window ready.
    self->init_sent_ = true;
    self->init_idle_ = g_idle_add(&SendWindowInit, self);
  }
  return FALSE;
}

// Double and triple clicks are ignored here. Popups only record the pressed control. Pressing
// anything other than a text box clears the text focus.
gboolean WindowImplBase::Native::OnPress(GtkWidget*, GdkEventButton* e, Native* self) {
  if (e->type != GDK_BUTTON_PRESS) return FALSE;
  int x = static_cast<int>(e->x), y = static_cast<int>(e->y);
  Control* root = self->owner_->root_.get();
  self->pressed_ = root ? root->FindAt(POINT{x, y}) : nullptr;
  if (self->owner_->popup_) return TRUE;
  auto* entry = dynamic_cast<TextEntry*>(self->pressed_);
  self->SetFocusEntry(entry);
  // A button or text box inside the caption takes its click instead of
  // moving the window.
  if (entry || dynamic_cast<Button*>(self->pressed_)) return TRUE;
  return self->FrameDrag(x, y, static_cast<int>(e->button), e->time);
}

// A click means a left-button release over the same control that got the press; pressed_ is
// cleared for every release.
gboolean WindowImplBase::Native::OnRelease(GtkWidget*, GdkEventButton* e, Native* self) {
  Control* root = self->owner_->root_.get();
  Control* hit = root ? root->FindAt(POINT{static_cast<int>(e->x), static_cast<int>(e->y)})
                      : nullptr;
  Control* pressed = self->pressed_;
  self->pressed_ = nullptr;
  if (e->button == 1 && hit && hit == pressed) self->owner_->OnControlClick(hit);
  return FALSE;
}

// kNames follows the order of GdkWindowEdge, from NORTH_WEST (0) to SOUTH_EAST (7). A null cursor
// restores the default one, and hover is reported only when the control under the pointer changes.
gboolean WindowImplBase::Native::OnMotion(GtkWidget* widget, GdkEventMotion* e,
                                          Native* self) {
  int x = static_cast<int>(e->x), y = static_cast<int>(e->y);
  GdkWindowEdge edge;
  const char* cursor_name = nullptr;
  if (!self->owner_->popup_ && self->SizeBoxEdge(x, y, &edge)) {
    static const char* const kNames[] = {"nw-resize", "n-resize", "ne-resize", "w-resize",
                                         "e-resize",  "sw-resize", "s-resize", "se-resize"};
    cursor_name = kNames[edge];
  }
  if (GdkWindow* gw = gtk_widget_get_window(self->window_)) {
    GdkCursor* cursor =
        cursor_name ? gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name)
                    : nullptr;
    gdk_window_set_cursor(gw, cursor);
    if (cursor) g_object_unref(cursor);
  }
  Control* root = self->owner_->root_.get();
  Control* hit = root ? root->FindAt(POINT{x, y}) : nullptr;
  if (hit != self->hover_) {
    self->hover_ = hit;
    self->owner_->OnControlHover(hit);
  }
  return FALSE;
}

// Leaving the canvas clears the hover so the lit Button goes dark.
gboolean WindowImplBase::Native::OnLeave(GtkWidget*, GdkEventCrossing*, Native* self) {
  if (self->hover_) {
    self->hover_ = nullptr;
    self->owner_->OnControlHover(nullptr);
  }
  return FALSE;
}

namespace {

// Null for handles that are not registered or not backed by this window kind.
WindowImplBase::Native* NativeOf(HWND hwnd) {
  return dynamic_cast<WindowImplBase::Native*>(LookupWindow(hwnd));
}

}  // namespace

// Gives other kit code access to a window's canvas by handle; null for unknown windows.
GtkWidget* GetWindowCanvas(HWND window) {
  auto* n = NativeOf(window);
  return n ? n->canvas_ : nullptr;
}

// Lets other kit code start a move or resize drag on a window by handle; false when the window is
// unknown or no drag applies.
bool BeginFrameDrag(HWND window, int x, int y, int button, unsigned time) {
  auto* n = NativeOf(window);
  return n && n->FrameDrag(x, y, button, time);
}

// ---------------------------------------------------------------------------

WindowImplBase::WindowImplBase() = default;

// No messages are sent: during the base destructor, virtual calls reach only WindowImplBase's own
// handlers.
WindowImplBase::~WindowImplBase() { DestroyNative(false); }

HWND WindowImplBase::Create(HWND parent, const std::u16string& title, DWORD style,
                            DWORD ex_style, int x, int y, int cx, int cy) {
  last_error_.clear();
  if (hwnd_) {
    last_error_ = "window already created";
    return nullptr;
  }
  if (!IsWindowThread()) {
    last_error_ = "windows are created on the window thread only";
    return nullptr;
  }
  auto archive = CurrentSkinArchive();
  // Folder and file name are joined in UTF-16 and then converted, giving the path inside the skin
  // archive.
  std::string file = ToUtf8(GetSkinFolder() + GetSkinFile());
  std::vector<uint8_t> bytes;
  if (!archive) {
    last_error_ = "no skin archive is loaded";
  } else if (!archive->Read(file, &bytes)) {
    last_error_ = "skin file not in archive: " + file;
  } else if (!ParseSkinDocument(std::string(bytes.begin(), bytes.end()), &skin_,
                                &last_error_)) {
    // ParseSkinDocument has already stored its reason in last_error_; the skin file name is added
    // in front.
    last_error_ = file + ": " + last_error_;
  }
  if (!last_error_.empty()) {
    std::fprintf(stderr, "kit: %s\n", last_error_.c_str());
    return nullptr;
  }
  parent_ = parent;
  style_ = style;
  ex_style_ = ex_style;
  // The skin's size replaces the requested one only when both dimensions are positive; either way
  // the result is raised to the minimum size and to at least 1.
  if (skin_.size.cx > 0 && skin_.size.cy > 0) {
    cx = skin_.size.cx;
    cy = skin_.size.cy;
  }
  cx = std::max({cx, skin_.min_size.cx, 1});
  cy = std::max({cy, skin_.min_size.cy, 1});
  native_ = std::make_unique<Native>(this);
  native_->Build(title, x, y, cx, cy);
  // Build comes before registration, so the handle refers to a complete Native; Native gets the
  // handle so its callbacks can send messages.
  hwnd_ = RegisterWindow(native_.get());
  native_->hwnd_ = hwnd_;
  HWND self = hwnd_;
  // -1 means OnCreate failed, e.g. BuildControls with its reason in last_error_. A handler may
  // already have destroyed the window, hence the liveness check before destroying it.
  if (HandleMessage(WM_CREATE, 0, 0) == -1) {
    if (IsLiveWindow(self)) DestroyNative(true);
    std::fprintf(stderr, "kit: %s\n", last_error_.c_str());
    return nullptr;
  }
  if (!IsLiveWindow(self)) return nullptr;
  // Popups get no class socket; the window is shown only when the style has WS_VISIBLE.
  if (!popup_) RegisterClassSocket(GetWindowClassName(), hwnd_);
  if (style_ & WS_VISIBLE) native_->Show(SW_SHOWNORMAL);
  return hwnd_;
}

// Tags the kit does not know go to the CreateControl hook. Init comes before Layout so the
// controls know their host when they are first placed.
bool WindowImplBase::BuildControls() {
  root_ = kit::BuildControls(
      skin_.root, [this](const std::string& tag) { return CreateControl(tag); }, &last_error_);
  if (!root_) return false;
  root_->Init(this);
  Layout();
  return true;
}

// The root fills the whole window from 0,0 at the size in rect_; nothing happens before WM_CREATE
// built the controls.
void WindowImplBase::Layout() {
  if (root_ && native_) {
    RECT r = native_->rect_;
    root_->SetPos(RECT{0, 0, r.width(), r.height()});
  }
}

// WM_DESTROY arrives while the controls and the native window still exist. hot_control_ is cleared
// before the tree is freed so no pointer into it remains. hwnd_ is null before WM_NCDESTROY, and
// nothing touches this object after OnFinalMessage. A second call returns at once because native_
// is gone.
void WindowImplBase::DestroyNative(bool notify) {
  if (!native_) return;
  HWND hwnd = hwnd_;
  if (notify) HandleMessage(WM_DESTROY, 0, 0);
  UnregisterClassSocket(hwnd);
  hot_control_ = nullptr;
  root_.reset();
  UnregisterWindow(hwnd);
  native_.reset();
  hwnd_ = nullptr;
  if (notify) {
    HandleMessage(WM_NCDESTROY, 0, 0);
    OnFinalMessage(hwnd);  // may delete this
  }
}

void WindowImplBase::ShowWindow(bool show, bool take_focus) {
  if (!native_) return;
  native_->Show(show ? (take_focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

// The reference is the parent when it is a live window, else this window. The parent's rectangle
// is the centre unless the parent is minimised or its rectangle is unavailable. E.g. a 1920-wide
// work area with a 400-wide window centred at x 1850 starts at 1650, ends at 2050, and is moved to
// 1520.
void WindowImplBase::CenterWindow() {
  if (!native_) return;
  HWND reference = parent_ && IsWindow(parent_) ? parent_ : hwnd_;
  RECT area = GetMonitorWorkArea(reference);
  RECT center = area;
  RECT owner;
  if (reference == parent_ && !IsIconic(parent_) && GetWindowRect(parent_, &owner))
    center = owner;
  RECT r = native_->rect_;
  int x = (center.left + center.right) / 2 - r.width() / 2;
  int y = (center.top + center.bottom) / 2 - r.height() / 2;
  // A window centred on an owner near a screen edge stays on the screen.
  if (area.width() > 0 && area.height() > 0) {
    if (x < area.left) x = area.left;
    else if (x + r.width() > area.right) x = area.right - r.width();
    if (y < area.top) y = area.top;
    else if (y + r.height() > area.bottom) y = area.bottom - r.height();
  }
  native_->SetPos(x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Posted rather than sent, so WM_CLOSE runs later from the message loop; nothing happens without a
// window.
void WindowImplBase::Close(UINT code) {
  if (hwnd_) PostMessage(hwnd_, WM_CLOSE, code, 0);
}

Control* WindowImplBase::FindControl(const std::string& name) const {
  return root_ ? root_->FindByName(name) : nullptr;
}

// Updates the taskbar hint at once when the native window already exists.
void WindowImplBase::SetExStyle(DWORD ex_style) {
  ex_style_ = ex_style;
  if (native_)
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(native_->window_),
                                     (ex_style & WS_EX_TOOLWINDOW) != 0);
}

// Changes this window's copy of the skin and its geometry hints; the current size is not
// re-clamped until the next SetPos.
void WindowImplBase::SetMinInfo(int cx, int cy) {
  skin_.min_size = SIZE{cx, cy};
  if (native_) native_->ApplyGeometryHints();
}

// A negative id asks for the skin's default font.
FontSpec WindowImplBase::GetFont(int id) const {
  return id < 0 ? skin_.DefaultFont() : skin_.Font(id);
}

// Empty or inverted rectangles are ignored; coordinates are relative to the canvas.
void WindowImplBase::Invalidate(const RECT& area) {
  if (native_ && area.width() > 0 && area.height() > 0)
    gtk_widget_queue_draw_area(native_->canvas_, area.left, area.top, area.width(),
                               area.height());
}

void WindowImplBase::NeedLayout() {
  Layout();
  if (native_) gtk_widget_queue_draw(native_->canvas_);
}

// Dispatch order: the four On* handlers, then HandleCustomMessage, then DefWindowProc. Each
// handler reports through |handled| whether its result should be used.
LRESULT WindowImplBase::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  bool handled = true;
  LRESULT result = 0;
  switch (message) {
    case WM_CREATE: result = OnCreate(message, wparam, lparam, handled); break;
    case WM_CLOSE: result = OnClose(message, wparam, lparam, handled); break;
    case WM_DESTROY: result = OnDestroy(message, wparam, lparam, handled); break;
    case WM_SIZE: result = OnSize(message, wparam, lparam, handled); break;
    default: handled = false; break;
  }
  if (handled) return result;
  result = HandleCustomMessage(message, wparam, lparam, handled);
  if (handled) return result;
  return DefWindowProc(message, wparam, lparam);
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}

// Returning -1 makes Create destroy the window and fail.
LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, bool& handled) {
  handled = true;
  if (!BuildControls()) return -1;
  InitWindow();
  return 0;
}

// Unhandled by default, so DefWindowProc destroys the window; a derived handler that handles
// WM_CLOSE keeps it open.
LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}

// Escape posts WM_CLOSE and reports handled (1); every other key gives 0.
LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM key) {
  if (key == VK_ESCAPE) {
    Close();
    return 1;
  }
  return 0;
}

LRESULT WindowImplBase::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SYSCOMMAND:
      // Sent synchronously, so OnClose can refuse the close before DestroyNative runs.
      if (wparam == SC_CLOSE) SendMessage(hwnd_, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      DestroyNative(true);
      return 0;
    case WM_SETICON: {
      if (!native_) return 0;
      HICON old = native_->icons_[wparam == ICON_BIG ? 1 : 0];
      native_->SetIcon(wparam, reinterpret_cast<HICON>(lparam));
      // Returns the icon previously stored in the same slot.
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_SETTEXT:
      if (native_ && lparam)
        gtk_window_set_title(GTK_WINDOW(native_->window_),
                             ToUtf8(reinterpret_cast<const char16_t*>(lparam)).c_str());
      return 1;
    default:
      return 0;
  }
}

}  // namespace jrn::kit
