/*
 * Holds the sample library's shared state: the host's reply callback, a reply queue served by two
 * worker threads, and a count of calls in progress. Its helpers read a control file and append to
 * a record file, both named by environment variables. Reply calls the callback directly, while
 * QueueReply hands the message to the workers, which then call Reply. The locks, queue and thread
 * list live on the heap and are not destroyed at exit; FreeStateUnlessInside frees them only when
 * no call is inside the library.
 */
#include "standins/sample_plugin/sample_plugin_state.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace sample_plugin {
namespace {

// Freed by the library's unload only when no thread is inside it: a call
// its fault modes leave hanging outlives the process's exit, and must not
// meet these torn down without its lock.
std::atomic<int> g_inside{0};
// A reference to a heap object, so static destruction at exit never tears down this lock under a
// call that is still running.
std::mutex& g_lock = *new std::mutex;
// g_callback and g_user_value are read and written only under g_lock.
VivOdorReplyCallbackFn g_callback = nullptr;
uint64_t g_user_value = 0;

std::mutex& g_queue_lock = *new std::mutex;
std::condition_variable& g_queue_ready = *new std::condition_variable;
std::deque<std::pair<int32_t, std::string>>& g_queue =
    *new std::deque<std::pair<int32_t, std::string>>;
// Empty while the workers are not running, which QueueReply and StartReplyThreads use as the sign
// that they are stopped.
std::vector<std::thread>& g_reply_threads = *new std::vector<std::thread>;
bool g_reply_threads_stop = false;
// Two workers, so two queued replies can reach the callback at the same time or in either order.
constexpr int kReplyThreads = 2;

// The stop flag is checked before the queue, so items still queued at Stop are dropped, not
// delivered.
void ReplyLoop() {
  for (;;) {
    std::pair<int32_t, std::string> item;
    {
      std::unique_lock<std::mutex> hold(g_queue_lock);
      g_queue_ready.wait(hold,
                         [] { return g_reply_threads_stop || !g_queue.empty(); });
      if (g_reply_threads_stop) return;
      item = std::move(g_queue.front());
      g_queue.pop_front();
    }
    // The callback runs outside the queue lock, so it may call back into the library.
    Reply(item.first, item.second);
  }
}

}  // namespace

// A missing variable or file gives an all-empty Control, and lines without '=' are skipped. The
// value is everything after the first '=', and a repeated key keeps its last value.
Control ReadControl() {
  Control control;
  const char* path = getenv("VORNUI_SAMPLE_CONTROL");
  if (!path || !*path) return control;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "reply") control.reply = value;
    if (key == "block_until") control.block_until = value;
    if (key == "start_block_until") control.start_block_until = value;
    if (key == "send_fault") control.send_fault = value;
    if (key == "stop_fault") control.stop_fault = value;
    if (key == "late_reply_after") control.late_reply_after = value;
  }
  return control;
}

// Polls every 5 ms and gives up after about 60 s (12000 polls). It returns the same way in both
// cases, so callers cannot tell whether the file appeared.
void WaitForFile(const std::string& path) {
  constexpr int kBlockLimitMs = 60000;
  struct stat st;
  for (int waited = 0; waited < kBlockLimitMs && stat(path.c_str(), &st) != 0;
       waited += 5) {
    usleep(5000);
  }
}

// The file is opened in append mode on every line, so records from several processes and threads
// add up in one file.
void Record(const std::string& line) {
  const char* path = getenv("VORNUI_SAMPLE_RECORD");
  if (!path || !*path) return;
  std::string text = line + "\n";
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per line: lines of concurrent calls never interleave.
  ssize_t ignored = write(fd, text.data(), text.size());
  (void)ignored;
  close(fd);
}

std::string ThreadTag() {
  // The kernel thread id, so records from different threads can be told apart.
  return std::to_string(static_cast<long>(syscall(SYS_gettid)));
}

InsideCall::InsideCall() { g_inside.fetch_add(1); }
InsideCall::~InsideCall() { g_inside.fetch_sub(1); }

void HangForever() {
  // pause returns after each caught signal, so the loop keeps the thread blocked.
  for (;;) pause();
}

void FreeStateUnlessInside() {
  // While any call is still inside, nothing is freed, so a hung call keeps working locks.
  if (g_inside.load() > 0) return;
  delete &g_reply_threads;
  delete &g_queue;
  delete &g_queue_ready;
  delete &g_queue_lock;
  delete &g_lock;
}

// The fault is the point: the undefined-behaviour checker must not end the
// process before the host's crash handler sees it.
__attribute__((noinline, no_sanitize("undefined"))) void CrashByNullWrite() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 42;
}

// Nothing happens when no callback is set. The callback and user value are copied now, so the
// reply still goes out after Stop clears them.
void StartLateReplyThread(const std::string& path) {
  VivOdorReplyCallbackFn callback;
  uint64_t user_value;
  GetCallback(&callback, &user_value);
  if (!callback) return;
  // The host unloads the library after Stop; this thread's code must stay.
  Dl_info self;
  // RTLD_NOLOAD with RTLD_NODELETE finds this already-loaded library and keeps it mapped, so the
  // host's unload cannot remove the code this thread runs.
  if (!dladdr(reinterpret_cast<void*>(&StartLateReplyThread), &self) ||
      !dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) {
    Record("late_reply not pinned");
    return;
  }
  std::thread([callback, user_value, path] {
    InsideCall inside;
    WaitForFile(path);
    Record("late_reply");
    // The literal 'late' has 4 bytes, which is the length passed.
    callback(PLUGIN_MSG_REPLY, "late", 4, user_value);
    Record("late_reply_done");
  }).detach();
}

void GetCallback(VivOdorReplyCallbackFn* callback, uint64_t* user_value) {
  std::lock_guard<std::mutex> hold(g_lock);
  *callback = g_callback;
  *user_value = g_user_value;
}

void SetCallback(VivOdorReplyCallbackFn callback, uint64_t user_value) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_callback = callback;
  g_user_value = user_value;
}

void Reply(int32_t type, const std::string& text) {
  VivOdorReplyCallbackFn callback;
  uint64_t user_value;
  {
    // Copied under the lock, then called outside it, so a callback that calls SetCallback cannot
    // deadlock.
    std::lock_guard<std::mutex> hold(g_lock);
    callback = g_callback;
    user_value = g_user_value;
  }
  if (callback)
    callback(type, text.c_str(), static_cast<int32_t>(text.size()), user_value);
}

void QueueReply(int32_t type, const std::string& text) {
  {
    std::lock_guard<std::mutex> hold(g_queue_lock);
    // Without running workers the message is dropped, not kept for a later Start.
    if (g_reply_threads.empty()) return;
    g_queue.emplace_back(type, text);
  }
  g_queue_ready.notify_one();
}

void StartReplyThreads() {
  std::lock_guard<std::mutex> hold(g_queue_lock);
  if (!g_reply_threads.empty()) return;
  // The stop flag is reset so the workers can start again after a Stop.
  g_reply_threads_stop = false;
  for (int i = 0; i < kReplyThreads; ++i) g_reply_threads.emplace_back(ReplyLoop);
}

void StopReplyThreads() {
  std::vector<std::thread> threads;
  {
    // The thread list is swapped out under the lock and joined outside it, because ReplyLoop needs
    // the lock to see the stop flag.
    std::lock_guard<std::mutex> hold(g_queue_lock);
    g_reply_threads_stop = true;
    threads.swap(g_reply_threads);
    g_queue.clear();
  }
  g_queue_ready.notify_all();
  for (std::thread& t : threads) t.join();
}

}  // namespace sample_plugin
