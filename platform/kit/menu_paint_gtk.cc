/*
 * Paints a MenuElement: a separator as a one-pixel line across the middle of its padded rectangle,
 * otherwise its state background and its text in the state colour.
 */
#include "platform/kit/menu.h"
#include "platform/kit/paint_context_gtk.h"

namespace jrn::kit {

void MenuElement::Paint(PaintContext& pc) {
  if (line_) {
    RECT r{pos_.left + line_padding_.left, pos_.top + line_padding_.top,
           pos_.right - line_padding_.right, pos_.bottom - line_padding_.bottom};
    int y = r.top + r.height() / 2;
    FillRect(pc.cr, RECT{r.left, y, r.right, y + 1}, line_color_);
    return;
  }
  FillRect(pc.cr, pos_, CurrentBkColor());
  if (!Style() && font_ < 0) {
    PaintText(pc, CurrentTextColor());
    return;
  }
  int saved = font_;
  // The menu's font is borrowed only for this paint and restored afterwards.
  if (font_ < 0 && Style()) font_ = Style()->font;
  PaintText(pc, CurrentTextColor());
  font_ = saved;
}

}  // namespace jrn::kit
