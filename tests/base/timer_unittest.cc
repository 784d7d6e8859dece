#include "base/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace jrn::base {
namespace {

// A latch: Wait blocks until Open.
class Latch {
 public:
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    cv_.wait(hold, [this] { return open_; });
  }
  // False when |limit| passed first.
  bool WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock_);
    return cv_.wait_for(hold, limit, [this] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool open_ = false;
};

class CountingTimer : public TimerBase {
 public:
  void OnTimer() override {
    thread = std::this_thread::get_id();
    if (++fired >= target) reached.Open();
  }
  std::atomic<int> fired{0};
  int target = 1;
  Latch reached;
  std::thread::id thread;
};

TEST(TimerTest, OneShotFiresOnceOnTheTimerThread) {
  CountingTimer timer;
  auto handle = CreateTimer(&timer, 10, 0);
  ASSERT_NE(handle, nullptr);
  timer.reached.Wait();
  EXPECT_NE(timer.thread, std::this_thread::get_id());
  // Still exactly one after more than its due time has passed again.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(timer.fired.load(), 1);
  EXPECT_TRUE(DeleteTimer(handle));
}

TEST(TimerTest, PeriodicFiresUntilDeleted) {
  CountingTimer timer;
  timer.target = 5;
  auto handle = CreateTimer(&timer, 0, 5);
  timer.reached.Wait();
  EXPECT_TRUE(DeleteTimer(handle));
  const int after_delete = timer.fired.load();
  EXPECT_GE(after_delete, 5);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(timer.fired.load(), after_delete);
}

class BlockingTimer : public TimerBase {
 public:
  void OnTimer() override {
    entered.Open();
    release.Wait();
    finished = true;
  }
  Latch entered, release;
  std::atomic<bool> finished{false};
};

TEST(TimerTest, DeleteWaitsForARunningCallback) {
  BlockingTimer timer;
  auto handle = CreateTimer(&timer, 0, 0);
  timer.entered.Wait();
  std::atomic<bool> deleted{false};
  std::thread deleter([&] {
    DeleteTimer(handle);
    deleted = true;
  });
  // The deleter is blocked while OnTimer runs: it cannot have returned
  // before the callback finishes, and the flag proves the order.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(deleted.load());
  timer.release.Open();
  deleter.join();
  EXPECT_TRUE(timer.finished.load());
  EXPECT_TRUE(deleted.load());
}

class SelfDeletingTimer : public TimerBase {
 public:
  void OnTimer() override {
    ready.Wait();  // |handle| is set
    if (entries.fetch_add(1) > 0) return;
    deleted = DeleteTimer(handle);  // must not wait for itself
    done.Open();
  }
  platform::TimerHandle handle = nullptr;
  std::atomic<int> entries{0};
  std::atomic<bool> deleted{false};
  Latch ready, done;
};

TEST(TimerTest, CallbackMayDeleteItsOwnTimer) {
  // Left to the process on failure: a deadlocked timer thread still holds it.
  auto* timer = new SelfDeletingTimer;
  timer->handle = CreateTimer(timer, 0, 10);
  ASSERT_NE(timer->handle, nullptr);
  timer->ready.Open();
  ASSERT_TRUE(timer->done.WaitFor(std::chrono::seconds(5)))
      << "DeleteTimer inside the timer's own callback did not return";
  EXPECT_TRUE(timer->deleted.load());
  // One timer thread runs timers in due order: a timer due after several of
  // the deleted one's periods runs only once those would have.
  CountingTimer after;
  auto handle = CreateTimer(&after, 50, 0);
  ASSERT_TRUE(after.reached.WaitFor(std::chrono::seconds(5)));
  EXPECT_TRUE(DeleteTimer(handle));
  EXPECT_EQ(timer->entries.load(), 1);
  delete timer;
}

TEST(TimerTest, DeleteBeforeDueNeverFiresAndNullFails) {
  CountingTimer timer;
  auto handle = CreateTimer(&timer, 60000, 0);
  EXPECT_TRUE(DeleteTimer(handle));
  EXPECT_EQ(timer.fired.load(), 0);
  EXPECT_FALSE(DeleteTimer(nullptr));
  EXPECT_EQ(CreateTimer(nullptr, 0, 0), nullptr);
}

TEST(TimerTest, ManyTimersEachFire) {
  constexpr int kTimers = 20;
  CountingTimer timers[kTimers];
  platform::TimerHandle handles[kTimers];
  for (int i = 0; i < kTimers; ++i) handles[i] = CreateTimer(&timers[i], (kTimers - i) % 7, 0);
  for (auto& t : timers) t.reached.Wait();
  for (auto h : handles) EXPECT_TRUE(DeleteTimer(h));
  for (auto& t : timers) EXPECT_EQ(t.fired.load(), 1);
}

}  // namespace
}  // namespace jrn::base
