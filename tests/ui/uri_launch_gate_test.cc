// What a chat page may send to the default browser, on a clock the test
// moves: the user's gesture, the repeat window and the launch rate; and the
// budget that keeps drop lines from flooding the log.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/desktop/drop_log_budget.h"
#include "platform/desktop/uri_launch_gate.h"

using jrn::platform::DropLogBudget;
using jrn::platform::UriLaunchGate;
using Verdict = UriLaunchGate::Verdict;
using Clock = std::chrono::steady_clock;

namespace {

struct TestClock {
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  std::function<Clock::time_point()> Get() {
    return [this] { return now; };
  }
};

struct Ask {
  int at_ms;  // since the gate was made
  std::string uri;
  bool gesture;
  Verdict want;
};

void RunAsks(const char* name, const std::vector<Ask>& asks) {
  SCOPED_TRACE(name);
  TestClock clock;
  const auto start = clock.now;
  UriLaunchGate gate(clock.Get());
  for (const Ask& ask : asks) {
    clock.now = start + std::chrono::milliseconds(ask.at_ms);
    EXPECT_EQ(gate.Check(ask.uri, ask.gesture), ask.want) << ask.at_ms << " ms " << ask.uri;
  }
}

const Verdict kLaunch = Verdict::kLaunch;
const Verdict kNoGesture = Verdict::kNoUserGesture;
const Verdict kRepeated = Verdict::kRepeated;
const Verdict kTooFast = Verdict::kTooFast;

TEST(UriLaunchGateTest, OnlyWhatTheUserAskedFor) {
  RunAsks("script alone", {
      {0, "https://a.test/", false, kNoGesture},
      {10, "https://b.test/", false, kNoGesture},
      {5000, "https://a.test/", false, kNoGesture},
      // Scripted asks cost nothing: the whole burst is still there.
      {5001, "https://a.test/", true, kLaunch},
      {5002, "https://b.test/", true, kLaunch},
      {5003, "https://c.test/", true, kLaunch},
  });
}

TEST(UriLaunchGateTest, BurstThenAboutOneASecond) {
  RunAsks("storm after a click", {
      {0, "https://s.test/1", true, kLaunch},
      {1, "https://s.test/2", true, kLaunch},
      {2, "https://s.test/3", true, kLaunch},
      {3, "https://s.test/4", true, kTooFast},
      {500, "https://s.test/5", true, kTooFast},
      {1003, "https://s.test/6", true, kLaunch},
      {1004, "https://s.test/7", true, kTooFast},
      {2003, "https://s.test/8", true, kLaunch},
  });
  RunAsks("refills up to the burst only", {
      {0, "https://r.test/1", true, kLaunch},
      {60000, "https://r.test/2", true, kLaunch},
      {60001, "https://r.test/3", true, kLaunch},
      {60002, "https://r.test/4", true, kLaunch},
      {60003, "https://r.test/5", true, kTooFast},
  });
  RunAsks("a clock that goes back refills nothing", {
      {5000, "https://k.test/1", true, kLaunch},
      {5001, "https://k.test/2", true, kLaunch},
      {5002, "https://k.test/3", true, kLaunch},
      {0, "https://k.test/4", true, kTooFast},
      {5003, "https://k.test/5", true, kTooFast},
  });
}

TEST(UriLaunchGateTest, SameAddressAgainWithinAFewSecondsIsDropped) {
  RunAsks("repeats", {
      {0, "https://d.test/x", true, kLaunch},
      {100, "https://d.test/x", true, kRepeated},
      {4999, "https://d.test/x", true, kRepeated},
      // Another address is another launch; the repeats used no rate.
      {5000, "https://d.test/y", true, kLaunch},
      {5001, "https://d.test/x", true, kLaunch},
      {5002, "https://d.test/X", true, kLaunch},
      {5003, "https://d.test/x?", true, kTooFast},
  });
  RunAsks("a dropped launch starts no repeat window", {
      {0, "https://e.test/1", true, kLaunch},
      {1, "https://e.test/2", true, kLaunch},
      {2, "https://e.test/3", true, kLaunch},
      {3, "https://e.test/4", true, kTooFast},
      {1200, "https://e.test/4", true, kLaunch},
  });
}

TEST(DropLogBudgetTest, AFewLinesASecondThenOneCount) {
  TestClock clock;
  DropLogBudget budget(clock.Get());
  const int per_second = DropLogBudget::kLinesPerSecond;
  int earlier = -1;
  // A storm of 100 drops in the first second.
  int lines = 0;
  for (int i = 0; i < 100; ++i) {
    clock.now += std::chrono::milliseconds(5);
    lines += budget.Spend(&earlier) ? 1 : 0;
    EXPECT_EQ(earlier, 0);
  }
  EXPECT_EQ(lines, per_second);
  // The next second's first drop brings the count of the ones without a
  // line, once, and has a line of its own.
  clock.now += std::chrono::milliseconds(600);
  EXPECT_TRUE(budget.Spend(&earlier));
  EXPECT_EQ(earlier, 100 - per_second);
  EXPECT_TRUE(budget.Spend(&earlier));
  EXPECT_EQ(earlier, 0);
  for (int i = 0; i < per_second + 4; ++i) budget.Spend(&earlier);
  // When the asking stops, the rest is handed out once.
  EXPECT_EQ(budget.TakeCounted(), 6);
  EXPECT_EQ(budget.TakeCounted(), 0);
  clock.now += std::chrono::seconds(3);
  EXPECT_TRUE(budget.Spend(&earlier));
  EXPECT_EQ(earlier, 0);
}

}  // namespace
