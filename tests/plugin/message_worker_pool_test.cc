/*
 * Tests MessageWorkerPool through RecordingPool, a subclass whose HandleMessage records each text,
 * the thread that ran it and how many handlers run at once, and can block every handler on a
 * condition until Release. The cases check that each enqueued message is handled exactly once,
 * that no more than three handlers run together on no more than three threads, and that destroying
 * the pool waits for running handlers while dropping queued messages and any enqueued during
 * destruction.
 */
#include "Launcher/Logic/MessageWorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/plugin/plugin_test_support.h"

namespace {

using plugin_test::WaitUntil;

// Records messages; can hold every handler until released.
class RecordingPool : public MessageWorkerPool {
 public:
  RecordingPool() : handled_outside_(std::make_shared<Outside>()) {}
  // Stops the workers here, before this subclass's members are destroyed, since they use lock_ and
  // released_.
  ~RecordingPool() override { StopWorkers(); }

  // Outlives the pool, so a test can look after destruction.
  struct Outside {
    std::mutex lock;
    std::vector<std::string> handled;
  };
  std::shared_ptr<Outside> outside() const { return handled_outside_; }

  // Only handlers that reach the wait after this call block, so tests call it before enqueueing.
  void Hold() { held_ = true; }
  // Notifies under the lock: once it is let go, a destroying thread may
  // end the pool (and the condition) at any moment.
  void Release() {
    std::lock_guard<std::mutex> hold(lock_);
    held_ = false;
    released_.notify_all();
  }
  std::vector<std::string> handled() const {
    std::lock_guard<std::mutex> hold(lock_);
    return handled_;
  }
  int inside() const { return inside_.load(); }
  // The most handlers that were running at one moment.
  int most_inside() const { return most_inside_.load(); }
  std::set<std::thread::id> threads() const {
    std::lock_guard<std::mutex> hold(lock_);
    return threads_;
  }

 protected:
  void HandleMessage(const std::string& text) override {
    // The compare-exchange loop raises most_inside_ to now unless a higher count is already
    // stored: a failed exchange reloads most, so with most 2 and now 3 it retries until it stores
    // 3, and with now 1 it stops at once.
    const int now = ++inside_;
    int most = most_inside_.load();
    while (now > most && !most_inside_.compare_exchange_weak(most, now)) {}
    std::unique_lock<std::mutex> hold(lock_);
    handled_.push_back(text);
    {
      std::lock_guard<std::mutex> out(handled_outside_->lock);
      handled_outside_->handled.push_back(text);
    }
    threads_.insert(std::this_thread::get_id());
    // wait releases lock_ while blocked, so other handlers can record and block too.
    released_.wait(hold, [this] { return !held_; });
    --inside_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable released_;
  bool held_ = false;
  std::atomic<int> inside_{0};
  std::atomic<int> most_inside_{0};
  std::vector<std::string> handled_;
  std::set<std::thread::id> threads_;
  std::shared_ptr<Outside> handled_outside_;
};

TEST(MessageWorkerPoolTest, EveryMessageIsHandledExactlyOnce) {
  RecordingPool pool;
  std::multiset<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    pool.EnqueueMessage("m" + std::to_string(i));
    expected.insert("m" + std::to_string(i));
  }
  ASSERT_TRUE(WaitUntil([&] { return pool.handled().size() == 200; }));
  std::vector<std::string> handled = pool.handled();
  EXPECT_EQ(std::multiset<std::string>(handled.begin(), handled.end()),
            expected);
  // Bounds only; 200 messages may finish before all three workers start.
  EXPECT_LE(pool.threads().size(), 3u);
  EXPECT_LE(pool.most_inside(), 3);
}

TEST(MessageWorkerPoolTest, AtMostThreeMessagesAreHandledAtOnce) {
  RecordingPool pool;
  pool.Hold();
  for (int i = 0; i < 5; ++i) pool.EnqueueMessage("m" + std::to_string(i));
  // With every handler held, three take messages and block while the other two stay queued.
  ASSERT_TRUE(WaitUntil([&] { return pool.inside() == 3; }));
  EXPECT_EQ(pool.handled().size(), 3u);
  EXPECT_EQ(pool.threads().size(), 3u);
  pool.Release();
  ASSERT_TRUE(WaitUntil([&] { return pool.handled().size() == 5; }));
  ASSERT_TRUE(WaitUntil([&] { return pool.inside() == 0; }));
  EXPECT_EQ(pool.most_inside(), 3);
}

TEST(MessageWorkerPoolTest, DestructionWaitsForBusyWorkersAndDiscardsTheRest) {
  auto pool = std::make_unique<RecordingPool>();
  pool->Hold();
  for (int i = 0; i < 6; ++i) pool->EnqueueMessage("m" + std::to_string(i));
  ASSERT_TRUE(WaitUntil([&] { return pool->inside() == 3; }));

  RecordingPool* raw = pool.get();
  auto outside = raw->outside();
  // Destruction blocks on the three held handlers, so it runs on its own thread while this one
  // enqueues and releases.
  std::thread destroyer([&] { pool.reset(); });
  // Waiting for IsStopping ensures "during" is enqueued after destruction has begun.
  ASSERT_TRUE(WaitUntil([raw] { return raw->IsStopping(); }));
  raw->EnqueueMessage("during");
  raw->Release();
  destroyer.join();
  // The three in the handler finished; the three queued and the one
  // enqueued during destruction were never handled.
  EXPECT_EQ(std::multiset<std::string>(outside->handled.begin(),
                                       outside->handled.end()),
            (std::multiset<std::string>{"m0", "m1", "m2"}));
}

}  // namespace
