/*
 * One mutex-guarded flag: Signal sets it unless closed, Wait consumes it, and Close clears it for
 * good.
 */
#include "Launcher/page_info_event.h"

#include <chrono>

void PageInfoEvent::Signal() {
  std::lock_guard<std::mutex> hold(lock_);
  if (closed_) return;
  signalled_ = true;
  signalled_cv_.notify_one();
}

bool PageInfoEvent::Wait(int timeout_ms) {
  std::unique_lock<std::mutex> hold(lock_);
  // Wait does not look at closed_; after Close it simply times out.
  if (!signalled_cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                              [this] { return signalled_; })) {
    return false;
  }
  signalled_ = false;
  return true;
}

void PageInfoEvent::Close() {
  std::lock_guard<std::mutex> hold(lock_);
  closed_ = true;
  signalled_ = false;
}
