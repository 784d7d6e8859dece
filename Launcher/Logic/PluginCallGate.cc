/*
 * Keeps the export names of calls inside the plug-in in one list under a mutex. Enter refuses once
 * Close has run, and the Leave that empties the list wakes WaitIdle.
 */
#include "Launcher/Logic/PluginCallGate.h"

#include <algorithm>
#include <chrono>
#include <map>

bool PluginCallGate::Enter(const char* name) {
  std::lock_guard<std::mutex> hold(lock_);
  if (closed_) return false;
  inside_.push_back(name);
  return true;
}

void PluginCallGate::Leave(const char* name) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = std::find(inside_.begin(), inside_.end(), name);
  // Names are matched by pointer; when none matches, the oldest entry is removed, so each Leave
  // after a true Enter still removes one.
  if (it == inside_.end()) it = inside_.begin();
  if (it != inside_.end()) inside_.erase(it);
  if (inside_.empty()) idle_.notify_all();
}

void PluginCallGate::Close() {
  std::lock_guard<std::mutex> hold(lock_);
  closed_ = true;
}

bool PluginCallGate::closed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return closed_;
}

bool PluginCallGate::WaitIdle(unsigned timeout_ms) {
  std::unique_lock<std::mutex> hold(lock_);
  return idle_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                        [this] { return inside_.empty(); });
}

std::string PluginCallGate::Inside() const {
  // Names are grouped by their text in sorted order, and the string is built after the lock is
  // released.
  std::map<std::string, int> counts;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const char* name : inside_) ++counts[name];
  }
  std::string text;
  for (const auto& [name, count] : counts) {
    if (!text.empty()) text += ", ";
    text += name + " x" + std::to_string(count);
  }
  return text;
}
