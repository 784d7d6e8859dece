/*
 * Implements GlArea with a GtkGLArea inside an event box that has its own native window, and turns
 * GTK signals into Delegate calls. Auto-render is off, so frames are drawn only after QueueRender
 * or RenderNow, and OnGlRender runs only between a successful realize and the next unrealize, as
 * tracked by realized_. Pointer, wheel, key and focus events become GlInput values in device
 * pixels and Windows wheel units; keys pass through an input-method context first, whose commits
 * are gathered in committed_ while a key is being filtered. The static helpers read GTK settings,
 * probe for an OpenGL context, decode images and post tasks to the main loop.
 */
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "platform/kit/gl_area.h"
#include "platform/kit/native_host_gtk.h"
#include "platform/kit/windows_key_code_gtk.h"

namespace jrn::kit {

namespace {

// Copies the modifier keys and held mouse buttons from a GDK state mask; Alt is read from the
// first modifier mask.
void FillModifiers(guint state, GlInput& in) {
  in.shift = state & GDK_SHIFT_MASK;
  in.control = state & GDK_CONTROL_MASK;
  in.alt = state & GDK_MOD1_MASK;
  in.caps_lock = state & GDK_LOCK_MASK;
  in.left_down = state & GDK_BUTTON1_MASK;
  in.middle_down = state & GDK_BUTTON2_MASK;
  in.right_down = state & GDK_BUTTON3_MASK;
}

class GlAreaGtk : public GlArea {
 public:
  GlAreaGtk(GtkWidget* container, Delegate* delegate) : delegate_(delegate) {
    area_ = gtk_gl_area_new();
    // Sinking the floating reference keeps the widget alive after it leaves its container; the
    // destructor drops this reference.
    g_object_ref_sink(area_);
    // Opaque: GTK then copies each frame straight into the window; with
    // alpha it reads the frame back and blends it in software.
    gtk_gl_area_set_has_alpha(GTK_GL_AREA(area_), FALSE);
    // With manual rendering a frame is drawn only after a queued render.
    gtk_gl_area_set_auto_render(GTK_GL_AREA(area_), FALSE);
    gtk_widget_set_can_focus(area_, TRUE);
    gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                     GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK |
                                     GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                     GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK |
                                     GDK_LEAVE_NOTIFY_MASK | GDK_ENTER_NOTIFY_MASK);
    g_signal_connect(area_, "realize", G_CALLBACK(OnRealize), this);
    g_signal_connect(area_, "unrealize", G_CALLBACK(OnUnrealize), this);
    g_signal_connect(area_, "render", G_CALLBACK(OnRender), this);
    g_signal_connect(area_, "resize", G_CALLBACK(OnResize), this);
    g_signal_connect(area_, "motion-notify-event", G_CALLBACK(OnMotion), this);
    g_signal_connect(area_, "leave-notify-event", G_CALLBACK(OnLeave), this);
    g_signal_connect(area_, "button-press-event", G_CALLBACK(OnButton), this);
    g_signal_connect(area_, "button-release-event", G_CALLBACK(OnButton), this);
    g_signal_connect(area_, "scroll-event", G_CALLBACK(OnScroll), this);
    g_signal_connect(area_, "key-press-event", G_CALLBACK(OnKey), this);
    g_signal_connect(area_, "key-release-event", G_CALLBACK(OnKey), this);
    g_signal_connect(area_, "focus-in-event", G_CALLBACK(OnFocus), this);
    g_signal_connect(area_, "focus-out-event", G_CALLBACK(OnFocus), this);
    g_signal_connect(area_, "grab-broken-event", G_CALLBACK(OnGrabBroken), this);
    // The input-method context gets keys from OnKey and reports composition and committed text
    // through the three signals below.
    im_ = gtk_im_multicontext_new();
    g_signal_connect(im_, "commit", G_CALLBACK(OnImCommit), this);
    g_signal_connect(im_, "preedit-start", G_CALLBACK(OnPreedit), this);
    g_signal_connect(im_, "preedit-end", G_CALLBACK(OnPreeditEnd), this);
    // An X window of its own: GTK paints a window holding an OpenGL area
    // through OpenGL and, without buffer age (Mesa's software GLX), all of
    // it each frame, the skin read back from X included.
    holder_ = gtk_event_box_new();
    g_object_ref_sink(holder_);
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(holder_), TRUE);
    // Connected after the default handler so that the holder's GdkWindow exists when
    // OnHolderRealize makes it native.
    g_signal_connect_after(holder_, "realize", G_CALLBACK(OnHolderRealize), nullptr);
    gtk_container_add(GTK_CONTAINER(holder_), area_);
    gtk_container_add(GTK_CONTAINER(container), holder_);
    gtk_widget_show(area_);
    gtk_widget_show(holder_);
  }

  ~GlAreaGtk() override {
    // Unrealizing (when the area leaves its container) still tells the
    // delegate, so that it frees its objects while the context exists.
    if (GtkWidget* parent = gtk_widget_get_parent(holder_)) {
      // Removing the holder unrealizes the area while the handlers are still connected, so
      // OnUnrealize still reaches the delegate; they are disconnected only afterwards.
      gtk_container_remove(GTK_CONTAINER(parent), holder_);
    }
    g_signal_handlers_disconnect_by_data(area_, this);
    gtk_widget_destroy(holder_);
    g_object_unref(holder_);
    g_object_unref(area_);
    g_signal_handlers_disconnect_by_data(im_, this);
    // The client window is cleared before the context loses its last reference here.
    gtk_im_context_set_client_window(im_, nullptr);
    g_object_unref(im_);
  }

  bool MakeCurrent() override {
    // Fails before realization or once GTK has recorded a context error; context and error are
    // checked again after the call because making current can fail as well.
    if (!gtk_widget_get_realized(area_) || gtk_gl_area_get_error(GTK_GL_AREA(area_))) return false;
    gtk_gl_area_make_current(GTK_GL_AREA(area_));
    return gtk_gl_area_get_context(GTK_GL_AREA(area_)) != nullptr &&
           !gtk_gl_area_get_error(GTK_GL_AREA(area_));
  }
  void QueueRender() override { gtk_gl_area_queue_render(GTK_GL_AREA(area_)); }
  void RenderNow() override {
    // An area that cannot be drawn (hidden or unrealized) gets no frame; otherwise the pending
    // updates are processed at once, so the render signal runs before this returns.
    if (!gtk_widget_is_drawable(area_)) return;
    gtk_gl_area_queue_render(GTK_GL_AREA(area_));
    if (GdkWindow* w = gtk_widget_get_window(area_)) gdk_window_process_updates(w, TRUE);
  }
  void SetVisible(bool visible) override { gtk_widget_set_visible(holder_, visible); }
  void GrabFocus() override { gtk_widget_grab_focus(area_); }
  bool HasFocus() const override { return gtk_widget_has_focus(area_); }
  void SetCapture(bool capture) override {
    // The has-grab checks keep repeated calls from adding or removing the grab twice.
    if (capture && !gtk_widget_has_grab(area_)) gtk_grab_add(area_);
    if (!capture && gtk_widget_has_grab(area_)) gtk_grab_remove(area_);
  }
  void SetCursor(const std::string& name) override {
    GdkWindow* w = gtk_widget_get_window(area_);
    if (!w) return;
    // An unknown name gives a null cursor, which makes the window use its parent's cursor.
    GdkCursor* c = gdk_cursor_new_from_name(gdk_window_get_display(w), name.c_str());
    gdk_window_set_cursor(w, c);
    if (c) g_object_unref(c);
  }
  void SetImeCursor(int x, int y) override {
    GdkRectangle r{x, y, 1, 1};
    gtk_im_context_set_cursor_location(im_, &r);
  }
  void GetPointer(int* x, int* y) const override {
    *x = *y = 0;
    GdkWindow* w = gtk_widget_get_window(area_);
    if (!w) return;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(w));
    // The position comes back in logical pixels and is scaled to device pixels below; with no
    // window the result stays 0,0.
    gdk_window_get_device_position(w, gdk_seat_get_pointer(seat), x, y, nullptr);
    *x *= ScaleFactor();
    *y *= ScaleFactor();
  }
  // Allocations are in logical pixels: 400 wide at scale 2 reports 800.
  int Width() const override { return gtk_widget_get_allocated_width(area_) * ScaleFactor(); }
  int Height() const override { return gtk_widget_get_allocated_height(area_) * ScaleFactor(); }
  int ScaleFactor() const override { return gtk_widget_get_scale_factor(area_); }
  std::string Error() const override {
    const GError* e = gtk_gl_area_get_error(GTK_GL_AREA(area_));
    return e ? e->message : "";
  }
  void* NativeWidget() const override { return area_; }

 private:
  static void OnHolderRealize(GtkWidget* holder, gpointer) {
    // Makes the holder's window a native one, so the OpenGL area is repainted inside it and not
    // through its parent.
    gdk_window_ensure_native(gtk_widget_get_window(holder));
  }
  static void OnRealize(GtkWidget*, GlAreaGtk* self) {
    // The input method gets the client window even when the context fails, so text input still
    // works.
    gtk_im_context_set_client_window(self->im_, gtk_widget_get_window(self->area_));
    // Only a working context marks the area realized; otherwise the delegate gets neither
    // OnGlRealize nor OnGlRender, and Error() tells why.
    if (!self->MakeCurrent()) return;
    self->realized_ = true;
    self->delegate_->OnGlRealize();
  }
  static void OnUnrealize(GtkWidget*, GlAreaGtk* self) {
    gtk_im_context_set_client_window(self->im_, nullptr);
    // An area whose realize failed never told the delegate, so it gets no OnGlUnrealize either.
    if (!self->realized_) return;
    self->realized_ = false;
    if (self->MakeCurrent()) self->delegate_->OnGlUnrealize();
  }
  static gboolean OnRender(GtkGLArea*, GdkGLContext*, GlAreaGtk* self) {
    if (self->realized_) self->delegate_->OnGlRender(self->Width(), self->Height());
    // Returning TRUE marks the frame as drawn, so no further render handler runs.
    return TRUE;
  }
  static void OnResize(GtkGLArea*, int width, int height, GlAreaGtk* self) {
    self->delegate_->OnGlResize(width, height);
  }
  // The coordinate is truncated before scaling: 10.7 at scale 2 gives 20.
  int Px(double v) const { return static_cast<int>(v) * ScaleFactor(); }
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, GlAreaGtk* self) {
    GlInput in;
    in.type = GlInput::kMouseMove;
    in.x = self->Px(e->x);
    in.y = self->Px(e->y);
    in.time_ms = e->time;
    FillModifiers(e->state, in);
    self->delegate_->OnGlInput(in);
    return TRUE;
  }
  static gboolean OnLeave(GtkWidget*, GdkEventCrossing* e, GlAreaGtk* self) {
    // Crossings caused by grabs, such as SetCapture, are passed on, so the pointer is not reported
    // as gone while captured.
    if (e->mode != GDK_CROSSING_NORMAL) return FALSE;
    GlInput in;
    in.type = GlInput::kMouseLeave;
    in.x = self->Px(e->x);
    in.y = self->Px(e->y);
    in.time_ms = e->time;
    FillModifiers(e->state, in);
    self->delegate_->OnGlInput(in);
    return TRUE;
  }
  static gboolean OnButton(GtkWidget*, GdkEventButton* e, GlAreaGtk* self) {
    // GTK's extra double- and triple-press events: clicks are counted by
    // the receiver.
    if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return TRUE;
    // Buttons other than left, middle and right are left to GTK.
    if (e->button < 1 || e->button > 3) return FALSE;
    GlInput in;
    in.type = e->type == GDK_BUTTON_PRESS ? GlInput::kButtonDown : GlInput::kButtonUp;
    in.button = e->button == 1 ? GlInput::kLeft : e->button == 2 ? GlInput::kMiddle : GlInput::kRight;
    in.x = self->Px(e->x);
    in.y = self->Px(e->y);
    in.time_ms = e->time;
    FillModifiers(e->state, in);
    self->delegate_->OnGlInput(in);
    return TRUE;
  }
  static gboolean OnScroll(GtkWidget*, GdkEventScroll* e, GlAreaGtk* self) {
    GlInput in;
    in.type = GlInput::kWheel;
    in.x = self->Px(e->x);
    in.y = self->Px(e->y);
    in.time_ms = e->time;
    FillModifiers(e->state, in);
    switch (e->direction) {
      // Notches become 120 units, positive up or left.
      case GDK_SCROLL_UP: in.wheel_dy = 120; break;
      case GDK_SCROLL_DOWN: in.wheel_dy = -120; break;
      case GDK_SCROLL_LEFT: in.wheel_dx = 120; break;
      case GDK_SCROLL_RIGHT: in.wheel_dx = -120; break;
      case GDK_SCROLL_SMOOTH:
        // GDK's smooth deltas are positive down and right, so they are negated: delta_y 0.5 gives
        // wheel_dy -60.
        in.wheel_dx = static_cast<int>(-e->delta_x * 120);
        in.wheel_dy = static_cast<int>(-e->delta_y * 120);
        break;
    }
    // The wheel always reports vertical units; Shift turns them sideways.
    if (in.wheel_dy == 0 && in.wheel_dx != 0 && !in.shift) {
      in.wheel_dy = in.wheel_dx;
      in.wheel_dx = 0;
      in.shift = true;
    }
    self->delegate_->OnGlInput(in);
    return TRUE;
  }
  static gboolean OnKey(GtkWidget*, GdkEventKey* e, GlAreaGtk* self) {
    // The input method sees every key first. A key it turns into its own
    // character is an ordinary key; other text it commits is composed text;
    // a key it keeps (composition going on) is its own.
    self->in_filter_ = true;
    // Commits made during the filter call below are collected in committed_ by OnImCommit, not
    // delivered.
    self->committed_.clear();
    const bool filtered = gtk_im_context_filter_keypress(self->im_, e);
    self->in_filter_ = false;
    // A press the input method took: if it committed exactly the key's own character (the "a" key
    // committing "a"), it falls through and is reported as an ordinary key; any other committed
    // text goes out as one kImeCommit and no key event follows.
    if (filtered && e->type == GDK_KEY_PRESS) {
      // Up to six UTF-8 bytes plus the terminator fit; a key with no character leaves the buffer
      // empty, so any commit differs from it.
      char own[8] = {0};
      if (gunichar ch = gdk_keyval_to_unicode(e->keyval)) g_unichar_to_utf8(ch, own);
      if (self->committed_.empty() || self->committed_ != own) {
        if (!self->committed_.empty()) {
          GlInput commit;
          commit.type = GlInput::kImeCommit;
          commit.text = self->committed_;
          self->delegate_->OnGlInput(commit);
        }
        return TRUE;
      }
    } else if (filtered && self->composing_) {
      return TRUE;
    }
    GlInput in;
    in.type = e->type == GDK_KEY_PRESS ? GlInput::kKeyDown : GlInput::kKeyUp;
    in.time_ms = e->time;
    FillModifiers(e->state, in);
    in.windows_key_code = WindowsKeyCode(e->keyval);
    in.native_key_code = e->keyval;
    in.scan_code = e->hardware_keycode;
    self->delegate_->OnGlInput(in);
    return TRUE;
  }
  static gboolean OnFocus(GtkWidget*, GdkEventFocus* e, GlAreaGtk* self) {
    if (e->in) gtk_im_context_focus_in(self->im_);
    else gtk_im_context_focus_out(self->im_);
    GlInput in;
    in.type = e->in ? GlInput::kFocusIn : GlInput::kFocusOut;
    self->delegate_->OnGlInput(in);
    // Returning FALSE lets GTK's own focus handling run as well.
    return FALSE;
  }
  static gboolean OnGrabBroken(GtkWidget*, GdkEventGrabBroken*, GlAreaGtk* self) {
    GlInput in;
    in.type = GlInput::kCaptureLost;
    self->delegate_->OnGlInput(in);
    return FALSE;
  }
  static void OnPreedit(GtkIMContext*, GlAreaGtk* self) { self->composing_ = true; }
  static void OnPreeditEnd(GtkIMContext*, GlAreaGtk* self) { self->composing_ = false; }
  static void OnImCommit(GtkIMContext*, const gchar* text, GlAreaGtk* self) {
    // Inside OnKey's filter call the text is held for OnKey to compare; commits outside it are
    // delivered at once.
    if (self->in_filter_) {
      self->committed_ += text ? text : "";
      return;
    }
    GlInput in;
    in.type = GlInput::kImeCommit;
    in.text = text ? text : "";
    self->delegate_->OnGlInput(in);
  }

  Delegate* delegate_;
  // The holder is referenced separately from the area and destroyed first in the destructor.
  GtkWidget* holder_ = nullptr;  // the surface's own native window
  GtkWidget* area_ = nullptr;
  GtkIMContext* im_ = nullptr;
  // True only between a realize that made the context current and the next unrealize.
  bool realized_ = false;
  // Set between preedit-start and preedit-end; OnKey uses it to decide whether a filtered release
  // is the input method's.
  bool composing_ = false;
  bool in_filter_ = false;
  // Text committed during the current filter call.
  std::string committed_;
};

}  // namespace

GlArea::DoubleClick GlArea::DoubleClickRules() {
  DoubleClick rules;
  // The defaults of 400 ms and 5 pixels stay when there are no settings.
  if (GtkSettings* s = gtk_settings_get_default()) {
    g_object_get(s, "gtk-double-click-time", &rules.time_ms, "gtk-double-click-distance",
                 &rules.distance, nullptr);
  }
  return rules;
}

bool GlArea::CanCreateContext() {
  if (!gdk_display_get_default()) return false;
  GdkWindow* root = gdk_get_default_root_window();
  if (!root) return false;
  GError* error = nullptr;
  // The probe makes and realizes a context for the root window and then drops it; any failure
  // gives false.
  GdkGLContext* context = gdk_window_create_gl_context(root, &error);
  bool ok = context && gdk_gl_context_realize(context, &error);
  if (error) g_error_free(error);
  if (context) g_object_unref(context);
  return ok;
}

bool GlArea::LoadImagePixels(const std::string& path, int* width, int* height,
                             std::vector<uint8_t>* pixels) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!pixbuf) return false;
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  // Cairo's ARGB32 is premultiplied 32-bit native-endian, which is B, G, R, A bytes on a
  // little-endian machine.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // A surface that cannot be made gives false and leaves the outputs untouched.
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    cairo_t* cr = cairo_create(surface);
    gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    pixels->resize(static_cast<size_t>(w) * h * 4);
    // The surface stride may be wider than w * 4, so rows are copied one by one into a tightly
    // packed buffer.
    for (int y = 0; y < h; ++y) {
      std::copy(data + static_cast<size_t>(y) * stride, data + static_cast<size_t>(y) * stride + w * 4,
                pixels->begin() + static_cast<size_t>(y) * w * 4);
    }
    *width = w;
    *height = h;
  }
  cairo_surface_destroy(surface);
  g_object_unref(pixbuf);
  return ok;
}

void GlArea::PostDelayedTask(int delay_ms, std::function<void()> task) {
  // The task lives on the heap until the source ends; the destroy function deletes it after the
  // run or when the source is removed unrun. Negative delays run after 0 ms.
  auto* held = new std::function<void()>(std::move(task));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay_ms > 0 ? delay_ms : 0),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::unique_ptr<GlArea> GlArea::Create(HWND area, Delegate* delegate) {
  GtkWidget* container = GetNativeContainer(area);
  // Null when the handle has no native container or no delegate is given.
  if (!container || !delegate) return nullptr;
  return std::make_unique<GlAreaGtk>(container, delegate);
}

}  // namespace jrn::kit
