#include "Launcher/Logic/PluginCallGate.h"

#include <chrono>

bool PluginCallGate::Enter() {
  std::lock_guard<std::mutex> hold(lock_);
  if (closed_) return false;
  ++inside_;
  return true;
}

void PluginCallGate::Leave() {
  std::lock_guard<std::mutex> hold(lock_);
  if (--inside_ == 0) idle_.notify_all();
}

void PluginCallGate::Close() {
  std::lock_guard<std::mutex> hold(lock_);
  closed_ = true;
}

bool PluginCallGate::closed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return closed_;
}

void PluginCallGate::WaitIdle(unsigned slice_ms,
                              const std::function<void(int)>& on_slice) {
  std::unique_lock<std::mutex> hold(lock_);
  while (!idle_.wait_for(hold, std::chrono::milliseconds(slice_ms),
                         [this] { return inside_ == 0; })) {
    if (on_slice) on_slice(inside_);
  }
}
