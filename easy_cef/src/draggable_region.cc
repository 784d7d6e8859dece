/*
 * Keeps the page's rectangles as scaled parts in the engine's order, so Contains can replay the
 * adds and subtractions for one point.
 */
#include "easy_cef/src/draggable_region.h"

namespace jrn::easy_cef {

void DraggableRegion::Set(const std::vector<engine::DraggableRegion>& regions, float scale) {
  parts_.clear();
  bool any_draggable = false;
  for (const auto& r : regions) {
    if (r.width <= 0 || r.height <= 0) continue;
    // Taking away from an empty region leaves it empty.
    if (!r.draggable && !any_draggable) continue;
    any_draggable = any_draggable || r.draggable;
    // Each value is scaled, then truncated: x 10.5 and width 3.7 at scale 2 give left 21 and right
    // 28.
    const int left = static_cast<int>(r.x * scale);
    const int top = static_cast<int>(r.y * scale);
    parts_.push_back({left, top, left + static_cast<int>(r.width * scale),
                      top + static_cast<int>(r.height * scale), r.draggable});
  }
}

bool DraggableRegion::Contains(int x, int y) const {
  bool inside = false;
  for (const auto& p : parts_) {
    const bool in = x >= p.left && x < p.right && y >= p.top && y < p.bottom;
    if (p.draggable) {
      // A later covering non-draggable part cancels earlier ones; a later draggable part can add
      // the point back.
      inside = inside || in;
    } else if (in) {
      inside = false;
    }
  }
  return inside;
}

}  // namespace jrn::easy_cef
