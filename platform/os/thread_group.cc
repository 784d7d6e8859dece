/*
 * Tracks worker threads with a count of bodies still running, guarded by a mutex. Each worker
 * lowers the count and signals a condition variable when its body returns. WaitAll waits for the
 * count to reach zero, and Close joins the threads afterwards.
 */
#include "platform/os/thread_group.h"

#include <chrono>
#include <system_error>

#include "platform/os/completion_port.h"

namespace jrn::platform {

ThreadGroup::~ThreadGroup() {
  WaitAll(INFINITE);
  Close();
}

bool ThreadGroup::Start(std::function<void()> body) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The count rises before the thread exists, so WaitAll cannot see zero while a body is still
    // pending; the catch below takes it back when std::thread cannot start.
    ++running_;
  }
  try {
    threads_.emplace_back([this, body = std::move(body)] {
      body();
      std::lock_guard<std::mutex> hold(lock_);
      --running_;
      ended_.notify_all();
    });
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> hold(lock_);
    --running_;
    return false;
  }
  return true;
}

bool ThreadGroup::WaitAll(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> hold(lock_);
  auto all_ended = [this] { return running_ == 0; };
  if (timeout_ms == INFINITE) {
    ended_.wait(hold, all_ended);
    return true;
  }
  return ended_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                         all_ended);
}

void ThreadGroup::Close() {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

}  // namespace jrn::platform
