/*
 * Builds the Win32-style queue on the GTK main loop: one process-wide deque under a mutex holds
 * posted, thread and cross-thread sent messages, and each push wakes the default GLib context so a
 * blocked window thread looks again. Senders on other threads wait on a SentMessage until the
 * window thread answers it inside GetMessage or PeekMessage. Handles resolve through the native
 * window table at delivery, so a message whose window was destroyed after posting returns 0.
 */
#include "platform/kit/message_loop.h"

#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/kit/native_window.h"

namespace jrn::kit {
namespace {

// A message sent from another thread: the sender waits on |done|.
struct SentMessage {
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  LRESULT result = 0;
};

struct QueuedMessage {
  MSG msg;
  SentMessage* sent = nullptr;
};

struct Queue {
  std::mutex lock;
  std::deque<QueuedMessage> messages;
  std::atomic<ThreadId> window_thread{0};
};

Queue& Q() {
  static Queue* q = new Queue;
  return *q;
}

void Push(const QueuedMessage& m) {
  Queue& q = Q();
  {
    std::lock_guard<std::mutex> hold(q.lock);
    q.messages.push_back(m);
  }
  // Wakes a blocking g_main_context_iteration on the window thread; without it a message from
  // another thread could wait until the next native event arrived.
  g_main_context_wakeup(nullptr);
}

bool TryPop(QueuedMessage* out) {
  Queue& q = Q();
  std::lock_guard<std::mutex> hold(q.lock);
  if (q.messages.empty()) return false;
  *out = q.messages.front();
  q.messages.pop_front();
  return true;
}

LRESULT Deliver(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  NativeWindow* w = LookupWindow(hwnd);
  return w ? w->WndProc(message, wparam, lparam) : 0;
}

}  // namespace

ThreadId GetCurrentThreadId() {
  return static_cast<ThreadId>(syscall(SYS_gettid));
}

ThreadId GetWindowThreadId() { return Q().window_thread.load(); }

bool IsWindowThread() {
  ThreadId t = GetWindowThreadId();
  return t != 0 && t == GetCurrentThreadId();
}

bool InitWindowThread() {
  if (IsWindowThread()) return true;
  if (GetWindowThreadId() != 0) return false;
  if (!gtk_init_check(nullptr, nullptr)) return false;
  Q().window_thread = GetCurrentThreadId();
  return true;
}

bool PostMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!IsLiveWindow(hwnd)) return false;
  Push(QueuedMessage{MSG{hwnd, message, wparam, lparam}});
  return true;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!IsLiveWindow(hwnd)) return 0;
  if (IsWindowThread()) return Deliver(hwnd, message, wparam, lparam);
  // Lives in this stack frame, which stays alive because the wait below returns only after
  // AnswerSentMessage has set |done| under the same lock.
  SentMessage sent;
  Push(QueuedMessage{MSG{hwnd, message, wparam, lparam}, &sent});
  std::unique_lock<std::mutex> hold(sent.lock);
  sent.cv.wait(hold, [&] { return sent.done; });
  return sent.result;
}

bool PostThreadMessage(ThreadId thread, UINT message, WPARAM wparam,
                       LPARAM lparam) {
  // The zero check keeps a post made before InitWindowThread from matching the unset id 0.
  if (thread == 0 || thread != GetWindowThreadId()) return false;
  Push(QueuedMessage{MSG{nullptr, message, wparam, lparam}});
  return true;
}

void PostQuitMessage(int exit_code) {
  Push(QueuedMessage{MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exit_code), 0}});
}

namespace {

// Runs a message sent from another thread and wakes its sender.
void AnswerSentMessage(const QueuedMessage& m) {
  LRESULT r = Deliver(m.msg.hwnd, m.msg.message, m.msg.wParam, m.msg.lParam);
  std::lock_guard<std::mutex> hold(m.sent->lock);
  m.sent->result = r;
  m.sent->done = true;
  m.sent->cv.notify_all();
}

}  // namespace

bool GetMessage(MSG* msg) {
  while (true) {
    QueuedMessage m;
    while (!TryPop(&m)) g_main_context_iteration(nullptr, TRUE);
    if (m.sent) {
      AnswerSentMessage(m);
      continue;
    }
    *msg = m.msg;
    // WM_QUIT is still copied into |msg|, so the caller can read the exit code from wParam.
    return msg->message != WM_QUIT;
  }
}

bool PeekMessage(MSG* msg) {
  // Loops until GLib reports that nothing more was dispatched, so every pending native event runs
  // before the queue is read.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  QueuedMessage m;
  while (TryPop(&m)) {
    if (m.sent) {
      AnswerSentMessage(m);
      continue;
    }
    *msg = m.msg;
    return true;
  }
  return false;
}

LRESULT DispatchMessage(const MSG& msg) {
  if (!msg.hwnd) return 0;
  return Deliver(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

std::vector<MSG> TakeThreadMessages(UINT message) {
  Queue& q = Q();
  std::vector<MSG> taken;
  std::lock_guard<std::mutex> hold(q.lock);
  for (auto it = q.messages.begin(); it != q.messages.end();) {
    // Only posted thread messages match; a sent entry is never taken, because its sender is
    // waiting for the answer.
    if (!it->msg.hwnd && !it->sent && it->msg.message == message) {
      taken.push_back(it->msg);
      it = q.messages.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

}  // namespace jrn::kit
