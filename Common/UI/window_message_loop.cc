#include "Common/UI/window_message_loop.h"

#include <mutex>
#include <vector>

#include "platform/kit/message_loop.h"

namespace {

using jrn::kit::MSG;
using jrn::kit::ThreadId;

// Guards the recorded window thread, so that a post either lands in a
// running loop's queue or is refused; none slips in after the loop ends.
std::mutex& LoopLock() {
  static std::mutex lock;
  return lock;
}
ThreadId g_window_thread = 0;

bool IsTask(const MSG& msg) {
  return !msg.hwnd && msg.message == kWindowTaskMessage &&
         msg.lParam == static_cast<jrn::kit::LPARAM>(kWindowTaskMessage);
}

void RunAndFree(const MSG& msg, bool run) {
  auto* task = reinterpret_cast<jrn::base::RepeatingCallback*>(msg.wParam);
  if (!task) return;
  if (run && !task->is_null()) task->Run();
  delete task;
}

}  // namespace

void RunWindowMessageLoop() {
  if (!jrn::kit::InitWindowThread()) return;
  {
    std::lock_guard<std::mutex> hold(LoopLock());
    g_window_thread = jrn::kit::GetCurrentThreadId();
  }
  MSG msg;
  while (jrn::kit::GetMessage(&msg)) {
    if (IsTask(msg)) {
      RunAndFree(msg, true);
      continue;
    }
    // Keys reach GTK widgets directly, so there is nothing to pre-translate.
    jrn::kit::DispatchMessage(msg);
  }
  std::vector<MSG> dropped;
  {
    std::lock_guard<std::mutex> hold(LoopLock());
    g_window_thread = 0;
    dropped = jrn::kit::TakeThreadMessages(kWindowTaskMessage);
  }
  // Outside the lock: a task's destructor may post again (and be refused).
  for (const MSG& left : dropped)
    if (IsTask(left)) RunAndFree(left, false);
}

bool PostTaskToWindowThread(const jrn::base::RepeatingCallback& task) {
  auto* copy = new jrn::base::RepeatingCallback(task);
  std::lock_guard<std::mutex> hold(LoopLock());
  if (g_window_thread != 0 &&
      jrn::kit::PostThreadMessage(g_window_thread, kWindowTaskMessage,
                                  reinterpret_cast<jrn::kit::WPARAM>(copy),
                                  static_cast<jrn::kit::LPARAM>(kWindowTaskMessage)))
    return true;
  delete copy;
  return false;
}
