/*
 * Carries a bind state's reference count through callback construction, moves, copies and resets.
 * When the last reference goes, the state destroys itself through its own stored destroy function.
 */
#include "base/callback.h"

namespace jrn::base {
namespace Internal {

long BindStateBase::Release() {
  const long count = RefCountedBase::ReleaseWithoutDelete();
  // The stored function deletes the object as its concrete BindState type, although only the base
  // pointer is held here.
  if (count == 0) destroy_(this);
  return count;
}

CallbackBase::CallbackBase(BindStateBase* state) : state_(state) {
  if (state_ != nullptr) state_->AddRef();
}

CallbackBase::CallbackBase(CallbackBase&& other) noexcept : state_(other.state_) {
  // The moved-from callback becomes null, and Run on it does nothing.
  other.state_ = nullptr;
}

CallbackBase& CallbackBase::operator=(CallbackBase&& other) noexcept {
  if (this != &other) {
    Reset();
    state_ = other.state_;
    other.state_ = nullptr;
  }
  return *this;
}

CallbackBase::~CallbackBase() { Reset(); }

void CallbackBase::Reset() {
  BindStateBase* state = state_;
  // state_ is cleared before Release, so anything run during the state's destruction sees this
  // callback as null.
  state_ = nullptr;
  if (state != nullptr) state->Release();
}

CallbackBaseCopyable::CallbackBaseCopyable(const CallbackBaseCopyable& other)
    : CallbackBase(other.state_) {}

CallbackBaseCopyable& CallbackBaseCopyable::operator=(const CallbackBaseCopyable& other) {
  BindStateBase* incoming = other.state_;
  // Taking the reference first means self-assignment, or two callbacks sharing one state, cannot
  // drop the count to zero and free |incoming| before it is stored.
  if (incoming != nullptr) incoming->AddRef();
  Reset();
  state_ = incoming;
  return *this;
}

}  // namespace Internal

void RepeatingCallback::Run() const {
  // A null callback runs nothing.
  if (state_ != nullptr) state_->Invoke();
}

}  // namespace jrn::base
