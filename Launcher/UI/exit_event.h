// The main window's exit event: manual-reset, unsignalled until the exit
// routine runs. The plug-in receives its address as its handle value and
// may wait on it through Wait. Any thread.
#ifndef LAUNCHER_UI_EXIT_EVENT_H_
#define LAUNCHER_UI_EXIT_EVENT_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class ExitEvent {
 public:
  void Signal() {
    std::lock_guard<std::mutex> hold(lock_);
    signalled_ = true;
    cv_.notify_all();
  }
  // True when signalled within |timeout_ms|; stays signalled.
  bool Wait(int timeout_ms) {
    std::unique_lock<std::mutex> hold(lock_);
    return cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [this] { return signalled_; });
  }
  bool IsSignalled() const {
    std::lock_guard<std::mutex> hold(lock_);
    return signalled_;
  }
  uint64_t HandleValue() const { return reinterpret_cast<uintptr_t>(this); }

 private:
  mutable std::mutex lock_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

#endif  // LAUNCHER_UI_EXIT_EVENT_H_
