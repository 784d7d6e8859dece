// The area of a page that moves its host window: the page's draggable
// rectangles added and its non-draggable ones taken away, in order.
// Engine UI thread.
#ifndef JRN_EASY_CEF_SRC_DRAGGABLE_REGION_H_
#define JRN_EASY_CEF_SRC_DRAGGABLE_REGION_H_

#include <vector>

#include "platform/engine/client.h"

namespace jrn::easy_cef {

class DraggableRegion {
 public:
  // Empties the region, then combines |regions| scaled by |scale|.
  void Set(const std::vector<engine::DraggableRegion>& regions, float scale);
  bool IsEmpty() const { return parts_.empty(); }
  // True when view point (x, y) lies in the region.
  bool Contains(int x, int y) const;

 private:
  struct Part {
    int left, top, right, bottom;
    bool draggable;
  };
  std::vector<Part> parts_;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_DRAGGABLE_REGION_H_
