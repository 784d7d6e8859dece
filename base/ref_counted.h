#ifndef JRN_BASE_REF_COUNTED_H_
#define JRN_BASE_REF_COUNTED_H_

#include <atomic>

namespace jrn::base {

class IRefObj {
 public:
  virtual long AddRef() = 0;
  virtual long Release() = 0;

 protected:
  virtual ~IRefObj() = default;
};

// Thread-safe count, 0 at creation; the last Release deletes the object.
class RefCountedBase : public IRefObj {
 public:
  long AddRef() override;
  long Release() override;
  long ref_count() const { return count_.load(); }

 protected:
  RefCountedBase() = default;
  ~RefCountedBase() override = default;
  // The decrement alone, for owners that free themselves another way.
  long ReleaseWithoutDelete() {
    return count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  }

 private:
  std::atomic<long> count_{0};
};

}  // namespace jrn::base

#endif  // JRN_BASE_REF_COUNTED_H_
