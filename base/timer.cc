/*
 * Connects TimerBase objects to the platform timer queue: the object pointer is the queue's
 * context, and the shared callback casts it back and calls OnTimer.
 */
#include "base/timer.h"

namespace jrn::base {

void TimerQueueCallback(void* context, bool /*timer_or_wait_fired*/) {
  if (context != nullptr) static_cast<TimerBase*>(context)->OnTimer();
}

platform::TimerHandle CreateTimer(TimerBase* timer, unsigned due_ms, unsigned period_ms) {
  if (timer == nullptr) return nullptr;
  return platform::CreateTimerQueueTimer(&TimerQueueCallback, timer, due_ms, period_ms);
}

bool DeleteTimer(platform::TimerHandle handle) {
  return platform::DeleteTimerQueueTimer(handle);
}

}  // namespace jrn::base
