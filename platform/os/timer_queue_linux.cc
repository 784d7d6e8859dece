// One timer thread runs every callback (the WT_EXECUTELONGFUNCTION contract
// of one long-running worker); a slow callback delays the others.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/os/timer_queue.h"

namespace jrn::platform {

using Clock = std::chrono::steady_clock;

struct TimerEntry {
  WaitOrTimerCallback callback;
  void* context;
  std::chrono::milliseconds period;
  Clock::time_point due;
  bool deleted = false;
};

namespace {

class TimerQueue {
 public:
  static TimerQueue& Get() {
    // Never destroyed: timers may be deleted from static destructors.
    static TimerQueue* const queue = new TimerQueue;
    return *queue;
  }

  TimerHandle Add(WaitOrTimerCallback callback, void* context, unsigned due_ms,
                  unsigned period_ms) {
    auto* entry = new TimerEntry{callback, context, std::chrono::milliseconds(period_ms),
                                 Clock::now() + std::chrono::milliseconds(due_ms)};
    std::lock_guard<std::mutex> hold(lock_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    Schedule(entry);
    wake_.notify_all();
    return entry;
  }

  void Delete(TimerHandle entry) {
    std::unique_lock<std::mutex> hold(lock_);
    Unschedule(entry);
    entry->deleted = true;
    if (running_ == entry) {
      // The callback frees the entry when it returns; wait for that
      // unless the callback itself is deleting its timer.
      if (std::this_thread::get_id() == thread_.get_id()) return;
      done_.wait(hold, [&] { return running_ != entry; });
      return;
    }
    delete entry;
  }

 private:
  TimerQueue() = default;

  void Schedule(TimerEntry* entry) { schedule_.emplace(entry->due, entry); }

  void Unschedule(TimerEntry* entry) {
    auto [begin, end] = schedule_.equal_range(entry->due);
    for (auto it = begin; it != end; ++it) {
      if (it->second == entry) {
        schedule_.erase(it);
        return;
      }
    }
  }

  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
      if (schedule_.empty()) {
        wake_.wait(hold);
        continue;
      }
      const auto next = schedule_.begin();
      if (next->first > Clock::now()) {
        wake_.wait_until(hold, next->first);
        continue;
      }
      TimerEntry* entry = next->second;
      schedule_.erase(next);
      running_ = entry;
      hold.unlock();
      entry->callback(entry->context, true);
      hold.lock();
      running_ = nullptr;
      if (entry->deleted) {
        delete entry;
      } else if (entry->period.count() > 0) {
        // Keep the cadence; after a long callback, skip the missed beats.
        entry->due += entry->period;
        const auto now = Clock::now();
        if (entry->due < now) entry->due = now + entry->period;
        Schedule(entry);
      }
      // A one-shot timer stays allocated until its handle is deleted.
      done_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::multimap<Clock::time_point, TimerEntry*> schedule_;
  TimerEntry* running_ = nullptr;
  std::thread thread_;
};

}  // namespace

TimerHandle CreateTimerQueueTimer(WaitOrTimerCallback callback, void* context, unsigned due_ms,
                                  unsigned period_ms) {
  if (callback == nullptr) return nullptr;
  return TimerQueue::Get().Add(callback, context, due_ms, period_ms);
}

bool DeleteTimerQueueTimer(TimerHandle handle) {
  if (handle == nullptr) return false;
  TimerQueue::Get().Delete(handle);
  return true;
}

}  // namespace jrn::platform
