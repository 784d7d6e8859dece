// Timer-queue timers on a timer thread of our own, with the Windows contract:
// deleting a timer waits for a callback that is running.
#ifndef JRN_PLATFORM_OS_TIMER_QUEUE_H_
#define JRN_PLATFORM_OS_TIMER_QUEUE_H_

namespace jrn::platform {

struct TimerEntry;
using TimerHandle = TimerEntry*;
using WaitOrTimerCallback = void (*)(void* context, bool timer_or_wait_fired);

// |period_ms| 0 is a one-shot timer. Null on failure.
TimerHandle CreateTimerQueueTimer(WaitOrTimerCallback callback, void* context,
                                  unsigned due_ms, unsigned period_ms);
// Cancels the timer and waits for a running callback (unless called from
// that callback). False for a null handle.
bool DeleteTimerQueueTimer(TimerHandle handle);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_TIMER_QUEUE_H_
