/*
 * Tests RepeatingCallback and BindRepeating. The bound functor is held once in shared state that
 * every copy of the callback points to. It can be run any number of times and is destroyed when
 * the last copy goes, whether copies are dropped in any order or on many threads. The tests also
 * cover null callbacks, self-assignment and moves, and check RefCountedBase's counting.
 */
#include "base/callback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace jrn::base {
namespace {

// Counts its own copies alive, so a test can see when the state is freed.
struct Tracked {
  // Both constructors increment alive and the destructor decrements it, so alive equals the number
  // of live Tracked objects; runs counts calls.
  explicit Tracked(std::shared_ptr<int> runs, std::shared_ptr<int> alive)
      : runs(std::move(runs)), alive(std::move(alive)) { ++*this->alive; }
  Tracked(const Tracked& o) : runs(o.runs), alive(o.alive) { ++*alive; }
  ~Tracked() { --*alive; }
  void operator()() const { ++*runs; }
  std::shared_ptr<int> runs, alive;
};

TEST(CallbackTest, RunsTheBoundCopyAnyNumberOfTimes) {
  auto runs = std::make_shared<int>(0);
  auto alive = std::make_shared<int>(0);
  {
    RepeatingCallback cb = BindRepeating(Tracked(runs, alive));
    // By now the temporary passed to BindRepeating has been destroyed, so a count of 1 shows that
    // the state holds exactly one copy.
    EXPECT_EQ(*alive, 1);  // only the state's copy remains
    cb.Run();
    cb.Run();
    cb.Run();
    EXPECT_EQ(*runs, 3);
  }
  EXPECT_EQ(*alive, 0);
}

// Three callbacks share one state and are deleted in each of the 3! = 6 orders. alive must stay 1
// until the third delete and reach 0 only then, whichever copy goes last.
TEST(CallbackTest, CopiesShareTheStateAndFreeItOnce) {
  for (int order = 0; order < 6; ++order) {
    auto runs = std::make_shared<int>(0);
    auto alive = std::make_shared<int>(0);
    auto* a = new RepeatingCallback(BindRepeating(Tracked(runs, alive)));
    auto* b = new RepeatingCallback(*a);
    auto* c = new RepeatingCallback(*b);
    b->Run();
    c->Run();
    EXPECT_EQ(*runs, 2);
    EXPECT_EQ(*alive, 1);
    RepeatingCallback* all[3] = {a, b, c};
    static constexpr int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                          {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int i = 0; i < 3; ++i) {
      delete all[kOrders[order][i]];
      EXPECT_EQ(*alive, i < 2 ? 1 : 0) << order;
    }
  }
}

TEST(CallbackTest, AssignmentTakesTheNewReferenceFirst) {
  auto runs = std::make_shared<int>(0);
  auto alive = std::make_shared<int>(0);
  RepeatingCallback a = BindRepeating(Tracked(runs, alive));
  // Assignment takes the new reference before dropping the old one, so assigning a callback to
  // itself keeps its only reference and the state is not freed under it.
  a = a;  // self-assignment keeps the state alive
  a.Run();
  EXPECT_EQ(*alive, 1);
  RepeatingCallback b;
  EXPECT_TRUE(b.is_null());
  b.Run();  // a null callback does nothing
  b = a;
  // Resetting a leaves b as the only holder, so the state stays alive.
  a = RepeatingCallback();
  EXPECT_EQ(*alive, 1);
  b.Run();
  EXPECT_EQ(*runs, 2);
  RepeatingCallback moved(std::move(b));
  // Moving leaves the source null, and resetting the last holder frees the state.
  EXPECT_TRUE(b.is_null());
  moved.Reset();
  EXPECT_EQ(*alive, 0);
}

// Tracked's counters, safe for copies made and dropped on many threads.
struct AtomicTracked {
  AtomicTracked(std::atomic<int>* runs, std::atomic<int>* alive) : runs(runs), alive(alive) {
    ++*alive;
  }
  AtomicTracked(const AtomicTracked& o) : runs(o.runs), alive(o.alive) { ++*alive; }
  ~AtomicTracked() { --*alive; }
  void operator()() const { ++*runs; }
  std::atomic<int>* runs;
  std::atomic<int>* alive;
};

TEST(CallbackTest, CopiesOnManyThreadsFreeTheStateOnce) {
  std::atomic<int> runs{0};
  std::atomic<int> alive{0};
  std::atomic<int> alive_seen_max{0};
  {
    RepeatingCallback cb = BindRepeating(AtomicTracked(&runs, &alive));
    ASSERT_EQ(alive.load(), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      // Each thread captures its own copy of cb. In each of 2000 iterations it copies that copy,
      // copy-assigns it into an empty callback and runs it, giving 8 × 2000 = 16 000 runs.
      // alive_seen_max records the highest live count any thread observed.
      threads.emplace_back([cb, &alive, &alive_seen_max] {
        for (int i = 0; i < 2000; ++i) {
          RepeatingCallback copy = cb;
          RepeatingCallback other;
          other = copy;
          other.Run();
          // Copies of the callback never copy the bound state.
          int seen = alive.load(), max = alive_seen_max.load();
          // This is a lock-free maximum: on failure, compare_exchange_weak reloads max, and the
          // loop stops once max is already at least seen.
          while (seen > max && !alive_seen_max.compare_exchange_weak(max, seen)) {}
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(alive.load(), 1);  // the threads' copies are gone, the state is not
  }
  EXPECT_EQ(runs.load(), 8 * 2000);
  EXPECT_EQ(alive_seen_max.load(), 1);
  EXPECT_EQ(alive.load(), 0);  // freed exactly once: a second free would go below zero
}

// A new object starts at count 0, AddRef and Release return the new count, and the destructor runs
// on the Release that brings it to 0.
TEST(RefCountedTest, LastReleaseDeletes) {
  struct Counted : RefCountedBase {
    explicit Counted(bool* gone) : gone(gone) {}
    ~Counted() override { *gone = true; }
    bool* gone;
  };
  bool gone = false;
  auto* obj = new Counted(&gone);
  EXPECT_EQ(obj->ref_count(), 0);
  EXPECT_EQ(obj->AddRef(), 1);
  EXPECT_EQ(obj->AddRef(), 2);
  EXPECT_EQ(obj->Release(), 1);
  EXPECT_FALSE(gone);
  EXPECT_EQ(obj->Release(), 0);
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace jrn::base
