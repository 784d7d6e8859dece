// Off-screen browsers on WebKitGTK: the view lives in a GtkOffscreenWindow
// that draws it into an image surface of ours; what the window reports
// damaged is handed on from that surface. Input reaches the view as
// synthesized GDK events. An open drop-down list is drawn here (the engine
// would open a menu on screen).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "platform/engine/engine_log.h"
#include "platform/engine/offscreen.h"

namespace jrn::engine {

namespace {

// Larger views are clamped: beyond this the buffers and the texture of the
// owner would be refused anyway.
constexpr int kMaxViewSide = 8192;
constexpr int kPopupItemHeight = 20;
// More pieces than this go as their bounding box: each is one upload.
constexpr size_t kMaxDirtyRects = 8;

class OffscreenView;
std::map<WebKitWebView*, OffscreenView*>& Views() {
  static auto* views = new std::map<WebKitWebView*, OffscreenView*>();
  return *views;
}

uint32_t NowMs() { return static_cast<uint32_t>(g_get_monotonic_time() / 1000); }

guint StateOf(uint32_t modifiers) {
  guint state = 0;
  if (modifiers & EVENTFLAG_SHIFT_DOWN) state |= GDK_SHIFT_MASK;
  if (modifiers & EVENTFLAG_CONTROL_DOWN) state |= GDK_CONTROL_MASK;
  if (modifiers & EVENTFLAG_ALT_DOWN) state |= GDK_MOD1_MASK;
  if (modifiers & EVENTFLAG_CAPS_LOCK_ON) state |= GDK_LOCK_MASK;
  if (modifiers & EVENTFLAG_LEFT_MOUSE_BUTTON) state |= GDK_BUTTON1_MASK;
  if (modifiers & EVENTFLAG_MIDDLE_MOUSE_BUTTON) state |= GDK_BUTTON2_MASK;
  if (modifiers & EVENTFLAG_RIGHT_MOUSE_BUTTON) state |= GDK_BUTTON3_MASK;
  return state;
}

// GDK key value of a Windows virtual-key code without a native code.
guint KeyvalOfWindowsCode(int code, bool shift) {
  if (code >= 'A' && code <= 'Z') return shift ? code : code - 'A' + GDK_KEY_a;
  if (code >= '0' && code <= '9') return code;
  if (code >= 0x70 && code <= 0x87) return GDK_KEY_F1 + (code - 0x70);
  switch (code) {
    case 0x08: return GDK_KEY_BackSpace;
    case 0x09: return GDK_KEY_Tab;
    case 0x0D: return GDK_KEY_Return;
    case 0x10: return GDK_KEY_Shift_L;
    case 0x11: return GDK_KEY_Control_L;
    case 0x12: return GDK_KEY_Alt_L;
    case 0x1B: return GDK_KEY_Escape;
    case 0x20: return GDK_KEY_space;
    case 0x21: return GDK_KEY_Page_Up;
    case 0x22: return GDK_KEY_Page_Down;
    case 0x23: return GDK_KEY_End;
    case 0x24: return GDK_KEY_Home;
    case 0x25: return GDK_KEY_Left;
    case 0x26: return GDK_KEY_Up;
    case 0x27: return GDK_KEY_Right;
    case 0x28: return GDK_KEY_Down;
    case 0x2D: return GDK_KEY_Insert;
    case 0x2E: return GDK_KEY_Delete;
    default: return GDK_KEY_VoidSymbol;
  }
}

class OffscreenView : public OffscreenHost {
 public:
  OffscreenView(GtkWidget* window, WebKitWebView* view, std::shared_ptr<RenderHandler> handler)
      : window_(window), view_(view), handler_(std::move(handler)) {
    Views()[view_] = this;
    g_signal_connect(window_, "damage-event", G_CALLBACK(OnDamage), this);
    g_signal_connect(view_, "destroy", G_CALLBACK(OnViewDestroy), this);
    g_signal_connect(view_, "show-option-menu", G_CALLBACK(OnShowOptionMenu), this);
    g_signal_connect(view_, "mouse-target-changed", G_CALLBACK(OnMouseTarget), this);
    g_signal_connect_after(window_, "realize", G_CALLBACK(OnWindowRealize), this);
    if (gtk_widget_get_realized(window_)) OnWindowRealize(window_, this);
    // The view draws its own background; nothing of the window's shows.
    gtk_widget_set_app_paintable(window_, TRUE);
    WasResized();
  }

  ~OffscreenView() override {
    if (paint_idle_) g_source_remove(paint_idle_);
    if (deliver_idle_) g_source_remove(deliver_idle_);
    for (GdkEvent* ev : pending_) gdk_event_free(ev);
    ClosePopup(false);
    if (window_) {
      g_signal_handlers_disconnect_by_data(window_, this);
      gtk_widget_destroy(window_);
    }
  }

  void WasResized() override {
    if (!view_) return;
    Rect rect;
    if (!handler_->GetViewRect(rect)) rect = Rect{0, 0, 1, 1};
    const int w = std::clamp(rect.width, 1, kMaxViewSide);
    const int h = std::clamp(rect.height, 1, kMaxViewSide);
    if (w == width_ && h == height_) return;
    width_ = w;
    height_ = h;
    gtk_widget_set_size_request(GTK_WIDGET(view_), w, h);
    gtk_window_resize(GTK_WINDOW(window_), w, h);
    Invalidate(PET_VIEW);
  }

  void WasHidden(bool hidden) override {
    hidden_ = hidden;
    if (!hidden) Invalidate(PET_VIEW);
  }

  void Invalidate(PaintElementType type) override {
    if (type == PET_POPUP) {
      PaintPopup();
      return;
    }
    dirty_.assign(1, Rect{0, 0, width_, height_});
    SchedulePaint();
  }

  void SendMouseMoveEvent(const MouseEvent& e, bool leave) override {
    if (!view_ || popup_menu_) return;
    GdkEvent* ev = gdk_event_new(leave ? GDK_LEAVE_NOTIFY : GDK_MOTION_NOTIFY);
    if (leave) {
      ev->crossing.window = Window();
      ev->crossing.time = NowMs();
      ev->crossing.x = e.x;
      ev->crossing.y = e.y;
      ev->crossing.state = StateOf(e.modifiers);
      ev->crossing.mode = GDK_CROSSING_NORMAL;
    } else {
      ev->motion.window = Window();
      ev->motion.time = NowMs();
      ev->motion.x = e.x;
      ev->motion.y = e.y;
      ev->motion.x_root = e.x;
      ev->motion.y_root = e.y;
      ev->motion.state = StateOf(e.modifiers);
    }
    Deliver(ev, PointerDevice());
  }

  void SendMouseClickEvent(const MouseEvent& e, MouseButtonType type, bool mouse_up,
                           int /*click_count*/) override {
    if (!view_) return;
    if (popup_menu_) {
      // The list takes the click: an item is chosen, anything else closes.
      if (!mouse_up) return;
      if (popup_rect_.Contains(e.x, e.y) && type == MBT_LEFT) {
        const guint index = static_cast<guint>((e.y - popup_rect_.y) / kPopupItemHeight);
        if (index < webkit_option_menu_get_n_items(popup_menu_)) {
          webkit_option_menu_activate_item(popup_menu_, index);
        }
      }
      ClosePopup(true);
      return;
    }
    GdkEvent* ev = gdk_event_new(mouse_up ? GDK_BUTTON_RELEASE : GDK_BUTTON_PRESS);
    ev->button.window = Window();
    ev->button.time = NowMs();
    ev->button.x = e.x;
    ev->button.y = e.y;
    ev->button.x_root = e.x;
    ev->button.y_root = e.y;
    ev->button.state = StateOf(e.modifiers);
    ev->button.button = type == MBT_LEFT ? 1 : type == MBT_MIDDLE ? 2 : 3;
    // The engine counts clicks itself from the presses' times and places.
    Deliver(ev, PointerDevice());
  }

  void SendMouseWheelEvent(const MouseEvent& e, int delta_x, int delta_y) override {
    if (!view_ || popup_menu_) return;
    GdkEvent* ev = gdk_event_new(GDK_SCROLL);
    ev->scroll.window = Window();
    ev->scroll.time = NowMs();
    ev->scroll.x = e.x;
    ev->scroll.y = e.y;
    ev->scroll.state = StateOf(e.modifiers);
    ev->scroll.direction = GDK_SCROLL_SMOOTH;
    // One notch is 120 in the Windows convention, positive away from the
    // user; GDK's smooth deltas are steps, positive towards the user.
    ev->scroll.delta_x = -delta_x / 120.0;
    ev->scroll.delta_y = -delta_y / 120.0;
    Deliver(ev, PointerDevice());
  }

  void SendKeyEvent(const OffscreenKeyEvent& e) override {
    if (!view_) return;
    if (popup_menu_) {
      if (e.type != OffscreenKeyEvent::KEYUP && e.windows_key_code == 0x1B) ClosePopup(true);
      return;
    }
    guint keyval = e.native_key_code;
    if (e.type == OffscreenKeyEvent::CHAR) {
      // Text arrives with the key press here; a bare character (no key
      // press before it) is typed as its key.
      if (e.native_key_code) return;
      keyval = gdk_unicode_to_keyval(e.character);
      SendKey(keyval, e.native_scan_code, e.modifiers, false);
      SendKey(keyval, e.native_scan_code, e.modifiers, true);
      return;
    }
    if (!keyval) keyval = KeyvalOfWindowsCode(e.windows_key_code, e.modifiers & EVENTFLAG_SHIFT_DOWN);
    SendKey(keyval, e.native_scan_code, e.modifiers, e.type == OffscreenKeyEvent::KEYUP);
  }

  void SendFocusEvent(bool focus) override {
    if (!view_) return;
    if (focus) gtk_widget_grab_focus(GTK_WIDGET(view_));
    // The offscreen window becomes the active window only by a focus
    // change event; the view's focus follows the window's.
    GdkEvent* ev = gdk_event_new(GDK_FOCUS_CHANGE);
    ev->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window_)));
    ev->focus_change.in = focus;
    ev->focus_change.send_event = TRUE;
    // GTK's focus-in of a toplevel asks the keyboard's modifier state for
    // the window, which for an offscreen window fails (a bad X window, and
    // the cast of the window to an X11 one warns): both are expected here.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_error_trap_push();
    const guint quiet = g_log_set_handler(
        "GLib-GObject", G_LOG_LEVEL_WARNING,
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    gtk_widget_send_focus_change(window_, ev);
    g_log_remove_handler("GLib-GObject", quiet);
    gdk_error_trap_pop_ignored();
    G_GNUC_END_IGNORE_DEPRECATIONS
    gdk_event_free(ev);
  }

  void SendCaptureLostEvent() override {
    if (!view_) return;
    GdkEvent* ev = gdk_event_new(GDK_GRAB_BROKEN);
    ev->grab_broken.window = Window();
    ev->grab_broken.send_event = TRUE;
    Deliver(ev, PointerDevice());
  }

  void ImeSetComposition(const std::string& text) override { composition_ = text; }

  void ImeCommitText(const std::string& text) override {
    composition_.clear();
    if (!view_ || text.empty()) return;
    // The engine has no public way to feed text past the input method:
    // the page's editing command inserts it where the caret is.
    gchar* literal = g_strescape(text.c_str(), nullptr);
    std::string script = "document.execCommand('insertText', false, \"";
    script += literal;
    script += "\");";
    g_free(literal);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  void ImeCancelComposition() override { composition_.clear(); }

 private:
  GdkWindow* Window() {
    return GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view_))));
  }
  GdkDevice* PointerDevice() {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
  }
  GdkDevice* KeyboardDevice() {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
    return seat ? gdk_seat_get_keyboard(seat) : nullptr;
  }
  // Delivered after the toolkit's pending events: the engine drops a press
  // when it finds GTK's double-press event queued behind it, and the real
  // one for the surface is there while the surface's press is handled.
  void Deliver(GdkEvent* ev, GdkDevice* device) {
    if (device) gdk_event_set_device(ev, device);
    pending_.push_back(ev);
    if (!deliver_idle_) deliver_idle_ = g_idle_add(OnDeliverIdle, this);
  }
  static gboolean OnDeliverIdle(gpointer data) {
    auto* self = static_cast<OffscreenView*>(data);
    self->deliver_idle_ = 0;
    std::vector<GdkEvent*> events;
    events.swap(self->pending_);
    for (GdkEvent* ev : events) {
      if (self->view_) gtk_widget_event(GTK_WIDGET(self->view_), ev);
      gdk_event_free(ev);
    }
    return G_SOURCE_REMOVE;
  }

  void SendKey(guint keyval, uint32_t scan, uint32_t modifiers, bool release) {
    if (keyval == GDK_KEY_VoidSymbol || !keyval) return;
    GdkEvent* ev = gdk_event_new(release ? GDK_KEY_RELEASE : GDK_KEY_PRESS);
    ev->key.window = Window();
    ev->key.time = NowMs();
    ev->key.state = StateOf(modifiers);
    ev->key.keyval = keyval;
    guint16 hardware = static_cast<guint16>(scan);
    if (!hardware) {
      GdkKeymapKey* keys = nullptr;
      gint n = 0;
      if (gdk_keymap_get_entries_for_keyval(
              gdk_keymap_get_for_display(gtk_widget_get_display(window_)), keyval, &keys, &n) &&
          n > 0) {
        hardware = static_cast<guint16>(keys[0].keycode);
      }
      g_free(keys);
    }
    ev->key.hardware_keycode = hardware;
    const gunichar ch = gdk_keyval_to_unicode(keyval);
    char utf8[8] = {0};
    if (ch && !(modifiers & EVENTFLAG_CONTROL_DOWN)) g_unichar_to_utf8(ch, utf8);
    ev->key.string = g_strdup(utf8);
    ev->key.length = static_cast<gint>(strlen(utf8));
    Deliver(ev, KeyboardDevice());
  }

  static void OnWindowRealize(GtkWidget* window, OffscreenView* self) {
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (!gdk_window || self->surface_hooked_) return;
    self->surface_hooked_ = true;
    g_signal_connect(gdk_window, "create-surface", G_CALLBACK(OnCreateSurface), nullptr);
  }

  // The window's pixels live in memory the renderer can upload from, so
  // that a frame is never copied out of the window again.
  static cairo_surface_t* OnCreateSurface(GdkWindow*, int width, int height, gpointer) {
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width), std::max(1, height));
  }

  static gboolean OnDamage(GtkWidget*, GdkEventExpose* event, OffscreenView* self) {
    if (event->region) {
      const int n = cairo_region_num_rectangles(event->region);
      for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(event->region, i, &r);
        self->AddDirty(Rect{r.x, r.y, r.width, r.height});
      }
    } else {
      self->AddDirty(Rect{event->area.x, event->area.y, event->area.width, event->area.height});
    }
    self->SchedulePaint();
    return FALSE;
  }

  void AddDirty(const Rect& r) {
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(width_, r.x + r.width), y1 = std::min(height_, r.y + r.height);
    if (x1 <= x0 || y1 <= y0) return;
    dirty_.push_back(Rect{x0, y0, x1 - x0, y1 - y0});
    if (dirty_.size() <= kMaxDirtyRects) return;
    Rect bounds = dirty_[0];
    for (const Rect& d : dirty_) bounds = Union(bounds, d);
    dirty_.assign(1, bounds);
  }

  void SchedulePaint() {
    if (paint_idle_ || !view_) return;
    // After GTK's own redraw, so that one frame's damage is one paint.
    paint_idle_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE + 30, OnPaintIdle, this, nullptr);
  }

  static gboolean OnPaintIdle(gpointer data) {
    auto* self = static_cast<OffscreenView*>(data);
    self->paint_idle_ = 0;
    self->PaintView();
    return G_SOURCE_REMOVE;
  }

  void PaintView() {
    if (!view_ || hidden_ || dirty_.empty()) return;
    // The window's own pixels, as its last redraw left them; none before
    // its first redraw, whose damage paints again.
    cairo_surface_t* surface = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(window_));
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
      return;
    }
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    if (cairo_image_surface_get_stride(surface) != w * 4) return;
    std::vector<Rect> dirty;
    dirty.swap(dirty_);
    for (Rect& r : dirty) {
      // A resize still on its way: the surface has the old size.
      r.width = std::min(r.x + r.width, w) - r.x;
      r.height = std::min(r.y + r.height, h) - r.y;
    }
    std::erase_if(dirty, [](const Rect& r) { return r.IsEmpty(); });
    if (dirty.empty()) return;
    cairo_surface_flush(surface);
    cairo_surface_reference(surface);
    // The handler may close the browser from inside OnPaint.
    auto handler = handler_;
    handler->OnPaint(PET_VIEW, dirty, cairo_image_surface_get_data(surface), w, h);
    cairo_surface_destroy(surface);
  }

  static Rect Union(const Rect& a, const Rect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width);
    const int y1 = std::max(a.y + a.height, b.y + b.height);
    return Rect{x0, y0, x1 - x0, y1 - y0};
  }

  static gboolean OnShowOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*,
                                   GdkRectangle* rect, OffscreenView* self) {
    self->ClosePopup(true);
    self->popup_menu_ = WEBKIT_OPTION_MENU(g_object_ref(menu));
    g_signal_connect(menu, "close", G_CALLBACK(OnMenuClosed), self);
    const int n = static_cast<int>(webkit_option_menu_get_n_items(menu));
    self->popup_rect_ = Rect{rect->x, rect->y + rect->height, std::max(rect->width, 40),
                             std::max(1, n) * kPopupItemHeight};
    self->handler_->OnPopupShow(true);
    self->handler_->OnPopupSize(self->popup_rect_);
    self->PaintPopup();
    return TRUE;
  }

  static void OnMenuClosed(WebKitOptionMenu*, OffscreenView* self) { self->ClosePopup(false); }

  void ClosePopup(bool tell_engine) {
    if (!popup_menu_) return;
    WebKitOptionMenu* menu = popup_menu_;
    popup_menu_ = nullptr;
    g_signal_handlers_disconnect_by_data(menu, this);
    if (tell_engine) webkit_option_menu_close(menu);
    g_object_unref(menu);
    popup_rect_ = Rect{};
    if (view_) handler_->OnPopupShow(false);
  }

  void PaintPopup() {
    if (!popup_menu_ || popup_rect_.IsEmpty() || hidden_) return;
    const int w = popup_rect_.width, h = popup_rect_.height;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_image_surface_get_stride(surface) != w * 4) {
      cairo_surface_destroy(surface);
      return;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 13);
    const guint n = webkit_option_menu_get_n_items(popup_menu_);
    for (guint i = 0; i < n; ++i) {
      WebKitOptionMenuItem* item = webkit_option_menu_get_item(popup_menu_, i);
      const double top = i * kPopupItemHeight;
      if (webkit_option_menu_item_is_selected(item)) {
        cairo_set_source_rgb(cr, 0.26, 0.52, 0.96);
        cairo_rectangle(cr, 1, top + 1, w - 2, kPopupItemHeight - 2);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
      } else {
        cairo_set_source_rgb(cr, 0, 0, 0);
      }
      cairo_move_to(cr, 6, top + 15);
      const char* label = webkit_option_menu_item_get_label(item);
      cairo_show_text(cr, label ? label : "");
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    auto handler = handler_;
    handler->OnPaint(PET_POPUP, {Rect{0, 0, w, h}}, cairo_image_surface_get_data(surface), w, h);
    cairo_surface_destroy(surface);
  }

  static void OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, OffscreenView* self) {
    const char* cursor = "default";
    if (webkit_hit_test_result_context_is_link(hit)) cursor = "pointer";
    else if (webkit_hit_test_result_context_is_editable(hit)) cursor = "text";
    self->handler_->OnCursorChange(cursor);
  }

  static void OnViewDestroy(GtkWidget*, OffscreenView* self) {
    // The browser closed: nothing more reaches the handler; the window
    // goes once this signal is over.
    self->ClosePopup(false);
    Views().erase(self->view_);
    self->view_ = nullptr;
    g_idle_add(
        [](gpointer data) -> gboolean {
          delete static_cast<OffscreenView*>(data);
          return G_SOURCE_REMOVE;
        },
        self);
  }

  GtkWidget* window_;
  WebKitWebView* view_;
  std::shared_ptr<RenderHandler> handler_;
  int width_ = 0;
  int height_ = 0;
  bool hidden_ = false;
  bool surface_hooked_ = false;
  guint paint_idle_ = 0;
  std::vector<Rect> dirty_;
  guint deliver_idle_ = 0;
  std::vector<GdkEvent*> pending_;
  WebKitOptionMenu* popup_menu_ = nullptr;
  Rect popup_rect_;
  std::string composition_;
};

}  // namespace

bool CreateOffscreenBrowser(std::shared_ptr<Client> client, std::shared_ptr<RenderHandler> handler,
                            const std::string& url, const BrowserSettings& settings,
                            std::shared_ptr<RequestContextHandler> request_context_handler) {
  if (!handler) return false;
  GtkWidget* window = gtk_offscreen_window_new();
  WindowInfo info;
  info.parent = window;
  if (!CreateBrowser(info, std::move(client), url, settings, std::move(request_context_handler))) {
    gtk_widget_destroy(window);
    return false;
  }
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  if (!child || !WEBKIT_IS_WEB_VIEW(child)) {
    gtk_widget_destroy(window);
    return false;
  }
  WebKitWebView* view = WEBKIT_WEB_VIEW(child);
  // Pixels are read back with gtk_widget_draw, which sees only what the
  // view drew itself: no accelerated compositing.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  new OffscreenView(window, view, std::move(handler));  // lives until the view goes
  gtk_widget_show_all(window);
  return true;
}

OffscreenHost* GetOffscreenHost(const BrowserPtr& browser) {
  if (!browser || !browser->GetHost()) return nullptr;
  auto* view = static_cast<WebKitWebView*>(browser->GetHost()->GetWindowHandle());
  auto it = Views().find(view);
  return it == Views().end() ? nullptr : it->second;
}

}  // namespace jrn::engine
