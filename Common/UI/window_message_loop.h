// The window thread's message loop and the way other threads hand it work.
#ifndef COMMON_UI_WINDOW_MESSAGE_LOOP_H_
#define COMMON_UI_WINDOW_MESSAGE_LOOP_H_

#include "base/callback.h"

// Thread message that carries a posted task (lParam holds the same value).
constexpr unsigned kWindowTaskMessage = 1026;  // 0x402

// Records the calling thread as the window thread and runs its messages
// (posted tasks among them, in posting order) until WM_QUIT. Tasks still
// queued when it returns are dropped without running.
void RunWindowMessageLoop();

// Any thread. Queues |task| to run once on the window thread. False (the
// task is dropped, never run) when no loop is running.
bool PostTaskToWindowThread(const jrn::base::RepeatingCallback& task);

#endif  // COMMON_UI_WINDOW_MESSAGE_LOOP_H_
