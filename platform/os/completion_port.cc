/*
 * Implements the port as a deque guarded by a mutex, with one condition variable. Post appends a
 * packet and wakes one waiter, Get waits for a packet or for closing, and Close sets the flag and
 * wakes all waiters. Packets queued before Close can still be taken by Get.
 */
#include "platform/os/completion_port.h"

#include <cerrno>
#include <chrono>

namespace jrn::platform {

bool CompletionPort::Post(uint32_t bytes, uintptr_t key, void* overlapped) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) {
      errno = EBADF;
      return false;
    }
    packets_.push_back(CompletionPacket{bytes, key, overlapped});
  }
  // Notifies after the lock is released, so the woken thread does not block on it.
  ready_.notify_one();
  return true;
}

bool CompletionPort::Get(CompletionPacket* packet, uint32_t timeout_ms) {
  std::unique_lock<std::mutex> hold(lock_);
  auto has_work = [this] { return !packets_.empty() || closed_; };
  if (timeout_ms == INFINITE) {
    // With INFINITE there is no time-out, and the predicate makes a spurious wake-up wait again.
    ready_.wait(hold, has_work);
  } else if (!ready_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                              has_work)) {
    errno = ETIMEDOUT;
    return false;
  }
  // Reached only when the port is closed and has no packets left.
  if (packets_.empty()) {
    errno = EBADF;
    return false;
  }
  *packet = packets_.front();
  packets_.pop_front();
  return true;
}

void CompletionPort::Close() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
  }
  ready_.notify_all();
}

size_t CompletionPort::pending() const {
  std::lock_guard<std::mutex> hold(lock_);
  return packets_.size();
}

}  // namespace jrn::platform
