// Reference-counted callbacks. Copies share one bind state; the state is
// freed by whichever thread drops the last reference.
#ifndef JRN_BASE_CALLBACK_H_
#define JRN_BASE_CALLBACK_H_

#include <type_traits>
#include <utility>

#include "base/ref_counted.h"

namespace jrn::base {
namespace Internal {

// A type-erased bind state. Three plain function pointers, filled in by BindState<Functor>, stand
// in for virtual calls into the functor's own type.
class BindStateBase : public RefCountedBase {
 public:
  using InvokeFn = void (*)(BindStateBase*);
  using DestroyFn = void (*)(BindStateBase*);
  using IsCancelledFn = bool (*)(const BindStateBase*);

  void Invoke() { invoke_(this); }
  bool IsCancelled() const { return is_cancelled_(this); }
  long Release() override;  // destroys through destroy_ at zero

 protected:
  // Only a derived state can build one, supplying its three functions.
  BindStateBase(InvokeFn invoke, DestroyFn destroy, IsCancelledFn cancelled)
      : invoke_(invoke), destroy_(destroy), is_cancelled_(cancelled) {}
  ~BindStateBase() override = default;

 private:
  InvokeFn invoke_;
  DestroyFn destroy_;
  IsCancelledFn is_cancelled_;
};

// Owns the functor. The destructor is private, so only Destroy, reached through Release at zero,
// deletes it.
template <typename Functor>
class BindState final : public BindStateBase {
 public:
  explicit BindState(Functor f)
      : BindStateBase(&Run, &Destroy, &NeverCancelled), functor_(std::move(f)) {}

 private:
  ~BindState() override = default;
  static void Run(BindStateBase* s) { static_cast<BindState*>(s)->functor_(); }
  static void Destroy(BindStateBase* s) { delete static_cast<BindState*>(s); }
  // States of this type never report cancellation.
  static bool NeverCancelled(const BindStateBase*) { return false; }
  Functor functor_;
};

class CallbackBase {
 public:
  CallbackBase() = default;
  explicit CallbackBase(BindStateBase* state);
  CallbackBase(CallbackBase&& other) noexcept;
  CallbackBase& operator=(CallbackBase&& other) noexcept;
  virtual ~CallbackBase();

  bool is_null() const { return state_ == nullptr; }
  void Reset();

 protected:
  // One counted reference, or null for an empty callback.
  BindStateBase* state_ = nullptr;
};

class CallbackBaseCopyable : public CallbackBase {
 public:
  CallbackBaseCopyable() = default;
  explicit CallbackBaseCopyable(BindStateBase* state) : CallbackBase(state) {}
  CallbackBaseCopyable(const CallbackBaseCopyable& other);
  // A move hands the reference over without changing the count.
  CallbackBaseCopyable(CallbackBaseCopyable&&) noexcept = default;
  // Takes the new reference before releasing the old one.
  CallbackBaseCopyable& operator=(const CallbackBaseCopyable& other);
  CallbackBaseCopyable& operator=(CallbackBaseCopyable&&) noexcept = default;
};

}  // namespace Internal

// A call without arguments or result, runnable any number of times.
class RepeatingCallback : public Internal::CallbackBaseCopyable {
 public:
  RepeatingCallback() = default;
  explicit RepeatingCallback(Internal::BindStateBase* state)
      : CallbackBaseCopyable(state) {}
  void Run() const;
};

template <typename Functor>
RepeatingCallback BindRepeating(Functor&& functor) {
  using F = std::decay_t<Functor>;
  // A callable that needs arguments is rejected at compile time. Any result it returns is accepted
  // and dropped by Run.
  static_assert(std::is_invocable_r_v<void, F&>,
                "BindRepeating takes a callable without arguments");
  // Each BindRepeating call creates a new state, and copies of the returned callback share it.
  return RepeatingCallback(
      new Internal::BindState<F>(std::forward<Functor>(functor)));
}

}  // namespace jrn::base

#endif  // JRN_BASE_CALLBACK_H_
