// Drawing of the tick box with cairo.
#include "platform/kit/check_box.h"
#include "platform/kit/paint_context_gtk.h"

namespace jrn::kit {

void CheckBox::Paint(PaintContext& pc) {
  // Button draws the background, text and border first; the box goes on top.
  Button::Paint(pc);
  constexpr int kBox = 14;
  const double x = pos_.left + 0.5;
  // For a height of 24, y is top + 5 + 0.5. The half-pixel offsets put 1-pixel strokes on pixel
  // centres, and the 13-wide rectangle's stroke covers 14 pixels.
  const double y = pos_.top + (pos_.height() - kBox) / 2 + 0.5;
  cairo_t* cr = pc.cr;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, kBox - 1, kBox - 1);
  if (checked_) {
    SetSourceArgb(cr, IsEnabled() ? box_color_ : 0xFFA0A0A0);
    cairo_fill_preserve(cr);
  }
  SetSourceArgb(cr, checked_ ? (IsEnabled() ? box_color_ : 0xFFA0A0A0) : 0xFF8A96A3);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  if (checked_) {
    SetSourceArgb(cr, 0xFFFFFFFF);
    cairo_set_line_width(cr, 2);
    // The tick is drawn in white, 2 pixels wide, inside the filled box.
    cairo_move_to(cr, x + 3, y + 7);
    cairo_line_to(cr, x + 6, y + 10);
    cairo_line_to(cr, x + 11, y + 4);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

}  // namespace jrn::kit
