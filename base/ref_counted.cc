/*
 * Counts references atomically, and whichever Release brings the count to zero deletes the object.
 */
#include "base/ref_counted.h"

namespace jrn::base {

long RefCountedBase::AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

long RefCountedBase::Release() {
  const long count = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) delete this;
  return count;
}

}  // namespace jrn::base
