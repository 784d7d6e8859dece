// Timer-queue timers: OnTimer runs on the timer thread, never on the
// window thread; implementations post to the window thread to touch windows.
#ifndef JRN_BASE_TIMER_H_
#define JRN_BASE_TIMER_H_

#include "platform/os/timer_queue.h"

namespace jrn::base {

class TimerBase {
 public:
  virtual ~TimerBase() = default;
  virtual void OnTimer() = 0;
};

// The trampoline handed to the timer queue; |context| is a TimerBase.
void TimerQueueCallback(void* context, bool timer_or_wait_fired);

// Creates a timer on the default queue. |period_ms| 0 makes it one-shot.
// Returns null on failure.
platform::TimerHandle CreateTimer(TimerBase* timer, unsigned due_ms,
                                  unsigned period_ms);
// Waits for a running OnTimer before it returns (INVALID_HANDLE_VALUE form).
bool DeleteTimer(platform::TimerHandle handle);

}  // namespace jrn::base

#endif  // JRN_BASE_TIMER_H_
