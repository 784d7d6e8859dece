/*
 * Backs NativeHost with a GTK event box placed on the host window's GtkLayout canvas and
 * registered as a NativeWindow, so it has a handle that messages and window ops can target. The
 * control passes position and visibility on to the Area. The Area paints the control's area
 * colour, reports size changes as WM_SIZE through AreaProc, and hands unclaimed presses to the
 * frame drag.
 */
#include "platform/kit/native_host_gtk.h"

#include <algorithm>

#include "platform/kit/message_loop.h"
#include "platform/kit/native_host.h"
#include "platform/kit/native_window.h"
#include "platform/kit/paint_context_gtk.h"

namespace jrn::kit {

class NativeHost::Area : public NativeWindow {
 public:
  Area(NativeHost* owner, HWND parent, GtkWidget* canvas)
      : owner_(owner), parent_(parent), canvas_(canvas) {
    box_ = gtk_event_box_new();
    // Sinks the floating reference so this object owns the box, which the destructor's unref
    // releases after destroying it.
    g_object_ref_sink(box_);
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box_), TRUE);
    gtk_widget_set_app_paintable(box_, TRUE);
    gtk_widget_add_events(box_, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(box_, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(box_, "size-allocate", G_CALLBACK(OnAllocate), this);
    g_signal_connect(box_, "button-press-event", G_CALLBACK(OnPress), this);
    hwnd_ = RegisterWindow(this);
    const RECT& r = owner_->GetPos();
    // GTK size requests are clamped to at least 1 pixel, so a zero-size control still gets a 1x1
    // box.
    gtk_widget_set_size_request(box_, std::max(1, r.width()), std::max(1, r.height()));
    gtk_layout_put(GTK_LAYOUT(canvas_), box_, r.left, r.top);
    if (owner_->IsVisible()) gtk_widget_show(box_);
  }
  ~Area() override {
    // A pending idle callback would otherwise run SendSize on a freed Area.
    if (idle_) g_source_remove(idle_);
    // Unregistering first makes later posts and sends to this handle fail instead of reaching a
    // window that is being torn down.
    UnregisterWindow(hwnd_);
    g_signal_handlers_disconnect_by_data(box_, this);
    gtk_widget_destroy(box_);
    g_object_unref(box_);
  }

  LRESULT WndProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    return owner_->AreaProc(message, wparam, lparam);
  }
  void Show(int command) override {
    if (command == SW_HIDE) gtk_widget_hide(box_);
    else gtk_widget_show(box_);
  }
  bool IsVisible() const override { return gtk_widget_get_visible(box_); }
  RECT GetWindowRect() const override { return rect_; }
  void SetPos(int x, int y, int cx, int cy, UINT flags) override {
    if (!(flags & SWP_NOMOVE)) {
      gtk_layout_move(GTK_LAYOUT(canvas_), box_, x, y);
      rect_ = RECT{x, y, x + rect_.width(), y + rect_.height()};
    }
    if (!(flags & SWP_NOSIZE)) {
      gtk_widget_set_size_request(box_, std::max(1, cx), std::max(1, cy));
      // |rect_| keeps the requested size unclamped, so a width of 0 reads back as 0 although the
      // widget is 1 pixel wide.
      rect_.right = rect_.left + cx;
      rect_.bottom = rect_.top + cy;
    }
  }
  void Destroy() override {}  // lives and dies with its control
  void Redraw() override {
    gtk_widget_queue_draw(box_);
  }
  HWND GetParent() const override { return parent_; }

  NativeHost* owner_;
  HWND parent_;
  GtkWidget* canvas_;
  GtkWidget* box_ = nullptr;
  HWND hwnd_ = nullptr;
  RECT rect_;
  SIZE reported_{-1, -1};
  guint idle_ = 0;

 private:
  static gboolean OnDraw(GtkWidget* w, cairo_t* cr, Area* self) {
    if (self->owner_->area_color_set_) {
      RECT all{0, 0, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w)};
      cairo_save(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      // The alpha byte is forced to full, so the fill is opaque whatever alpha the stored colour
      // has.
      FillRect(cr, all, self->owner_->area_color_ | 0xFF000000u);
      cairo_restore(cr);
    }
    return FALSE;
  }
  // The area's WM_SIZE goes out from the main loop, not from inside GTK's
  // allocation, so listeners may resize what they put into the area.
  static void OnAllocate(GtkWidget*, GdkRectangle* a, Area* self) {
    // Allocations that repeat the last reported size send nothing; the first one always reports,
    // since |reported_| starts at -1 by -1.
    if (a->width == self->reported_.cx && a->height == self->reported_.cy) return;
    self->reported_ = SIZE{a->width, a->height};
    // Several allocations before the idle callback runs share one callback, which sends only the
    // latest size.
    if (!self->idle_) self->idle_ = g_idle_add(&SendSize, self);
  }
  static gboolean SendSize(gpointer data) {
    auto* self = static_cast<Area*>(data);
    self->idle_ = 0;
    SendMessage(self->hwnd_, WM_SIZE, SIZE_RESTORED,
                MAKELPARAM(self->reported_.cx, self->reported_.cy));
    return G_SOURCE_REMOVE;
  }
  // A press nobody inside took: the frame's caption and size box still
  // work over the area.
  static gboolean OnPress(GtkWidget*, GdkEventButton* e, Area* self) {
    if (e->type != GDK_BUTTON_PRESS) return FALSE;
    // Adds the area's origin to the box-local press point to get parent-client coordinates; a true
    // result stops GTK from passing the press on.
    return BeginFrameDrag(self->parent_, self->rect_.left + static_cast<int>(e->x),
                          self->rect_.top + static_cast<int>(e->y),
                          static_cast<int>(e->button), e->time);
  }
};

GtkWidget* GetNativeContainer(HWND area) {
  auto* a = dynamic_cast<NativeHost::Area*>(LookupWindow(area));
  return a ? a->box_ : nullptr;
}

NativeHost::NativeHost() = default;
NativeHost::~NativeHost() = default;

void NativeHost::Init(ControlHost* host) {
  Control::Init(host);
  // Takes the control's background as the area colour unless one was set explicitly; a bk_color_
  // of 0 counts as no colour.
  if (!area_color_set_ && bk_color_) SetAreaColor(bk_color_);
  GtkWidget* canvas = GetWindowCanvas(host->GetHostWindow());
  if (!canvas) return;
  area_ = std::make_unique<Area>(this, host->GetHostWindow(), canvas);
  // The constructor already placed the box at pos_; this records the same rectangle for
  // GetWindowRect and for press coordinates.
  area_->rect_ = pos_;
}

void NativeHost::SetPos(const RECT& pos) {
  Control::SetPos(pos);
  if (area_) area_->SetPos(pos.left, pos.top, pos.width(), pos.height(), 0);
}

void NativeHost::SetVisible(bool visible) {
  Control::SetVisible(visible);
  if (area_) area_->Show(visible ? SW_SHOW : SW_HIDE);
}

void NativeHost::Paint(PaintContext& pc) { PaintBackground(pc); }

HWND NativeHost::GetHWND() const { return area_ ? area_->hwnd_ : nullptr; }

void NativeHost::SetAreaColor(uint32_t argb) {
  area_color_ = argb;
  area_color_set_ = true;
  if (area_) gtk_widget_queue_draw(area_->box_);
}

LRESULT NativeHost::AreaProc(UINT message, WPARAM, LPARAM lparam) {
  if (message == WM_SIZE) OnAreaSized(LOWORD(lparam), HIWORD(lparam));
  return 0;
}

}  // namespace jrn::kit
