// Drawing of buttons and progress bars with cairo.
#include <algorithm>

#include "platform/kit/button.h"
#include "platform/kit/paint_context_gtk.h"

namespace jrn::kit {

void Button::Paint(PaintContext& pc) {
  // The hot colour replaces the background only when it is nonzero; the default 0 keeps bk_color_
  // under the pointer.
  FillRect(pc.cr, pos_, hot_ && hot_bk_color_ ? hot_bk_color_ : bk_color_);
  PaintText(pc, enabled_ ? text_color_ : disabled_text_color_);
  PaintBorder(pc);
}

void Progress::Paint(PaintContext& pc) {
  PaintBackground(pc);
  const double share = max_ > min_ ? double(std::clamp(value_, min_, max_) - min_) / (max_ - min_)
                                   : 0.0;
  RECT filled = pos_;
  // With min 0, max 100, value 37 and a width of 200, the fill is 200 * 0.37 + 0.5 = 74.5, which
  // truncates to 74 pixels.
  filled.right = pos_.left + static_cast<int>(pos_.width() * share + 0.5);
  FillRect(pc.cr, filled, fore_color_);
  PaintText(pc, text_color_);
  PaintBorder(pc);
}

}  // namespace jrn::kit
