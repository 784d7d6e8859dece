// Two real launchers from one installation: a second start leaves a running
// launcher alone, two started at once leave exactly one, a hung one is
// ended; and a launcher whose standard error nobody reads keeps running.
#include "tests/e2e/launcher_fixture.h"

namespace {

using namespace e2e;
using LauncherInstancesTest = LauncherFixture;

TEST_F(LauncherInstancesTest, ASecondStartLeavesTheRunningLauncherAloneAndLeavesWithZero) {
  // The first one sits in its update check, past the instance check.
  server_.SetUpdateReply(Reply::WithFault(Fault::kDelay, 2000));
  auto first = Start("first");
  ASSERT_TRUE(WaitFor([&] { return server_.CountRequests(kUpdatePath) >= 1; }, 30000))
      << first->Stderr();
  ASSERT_TRUE(first->Running()) << first->Stderr();

  auto second = Start("second");
  EXPECT_EQ(second->Wait(30000), 0) << second->Stderr();
  EXPECT_TRUE(second->Said("DovuVuzi Start.")) << second->Stderr();
  EXPECT_FALSE(second->Said("Invalid Process Terminate")) << second->Stderr();
  EXPECT_FALSE(second->Said(kPassedChecks)) << second->Stderr();

  EXPECT_TRUE(PassesItsChecks(*first)) << first->Stderr();
  if (!first->Running()) EXPECT_EQ(first->Wait(0), 0) << first->Stderr();
}

// The first launcher's window, closed to the tray (hidden), comes back for
// a plain second start and stays hidden for one with -wallpaper.
TEST_F(LauncherInstancesTest, ASecondStartShowsTheFirstLaunchersWindowUnlessWallpaper) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows come and go
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window root = DefaultRootWindow(display);
  auto first = Start("first");
  Window window = 0;
  ASSERT_TRUE(WaitFor([&] {
    window = FindMainWindow(display, root, 3);
    return Viewable(display, window) || !first->Running();
  }, 60000) && first->Running()) << first->Stderr();

  SendClose(display, window);
  ASSERT_TRUE(WaitFor([&] { return !Viewable(display, window); }, 20000)) << first->Stderr();

  auto wallpaper = Start("wallpaper", {"-wallpaper"});
  EXPECT_EQ(wallpaper->Wait(30000), 0) << wallpaper->Stderr();
  EXPECT_FALSE(WaitFor([&] { return Viewable(display, window); }, 1500));

  auto second = Start("second");
  EXPECT_EQ(second->Wait(30000), 0) << second->Stderr();
  EXPECT_TRUE(WaitFor([&] { return Viewable(display, window); }, 20000)) << first->Stderr();
  EXPECT_TRUE(first->Running());

  // The updater's way out: the first one leaves with 0.
  EXPECT_TRUE(PostExit());
  EXPECT_EQ(first->Wait(30000), 0) << first->Stderr();
  XCloseDisplay(display);
}

TEST_F(LauncherInstancesTest, TwoLaunchersStartedAtOnceLeaveExactlyOne) {
  auto a = Start("a");
  auto b = Start("b", {"-wallpaper"});
  // The refused one ends with 0; the other passes its checks.
  ASSERT_TRUE(WaitFor([&] { return !a->Running() || !b->Running(); }, 60000));
  Launcher& refused = a->Running() ? *b : *a;
  Launcher& kept = a->Running() ? *a : *b;
  EXPECT_EQ(refused.Wait(0), 0) << refused.Stderr();
  EXPECT_FALSE(refused.Said("Invalid Process Terminate")) << refused.Stderr();
  EXPECT_TRUE(PassesItsChecks(kept)) << kept.Stderr() << "\n---\n" << refused.Stderr();
  if (!kept.Running()) EXPECT_EQ(kept.Wait(0), 0) << kept.Stderr();
  EXPECT_FALSE(kept.Said("Invalid Process Terminate")) << kept.Stderr();
  EXPECT_EQ(a->Said(kPassedChecks) + b->Said(kPassedChecks), 1)
      << a->Stderr() << "\n---\n" << b->Stderr();
}

TEST_F(LauncherInstancesTest, AHungLauncherIsEndedAndTheNextStartRuns) {
  server_.SetUpdateReply(Reply::WithFault(Fault::kDelay, 2000));
  auto hung = Start("hung");
  ASSERT_TRUE(WaitFor([&] { return server_.CountRequests(kUpdatePath) >= 1; }, 30000))
      << hung->Stderr();
  ASSERT_EQ(kill(hung->pid(), SIGSTOP), 0);  // holds the instance lock, never answers
  // Past any start-up's length (kStrayLauncherSeconds).
  while (hung->Seconds() < 16) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server_.SetUpdateReply(Reply::Json(R"({"code":0,"data":{"version":"1.0.0.1"}})"));

  auto next = Start("next");
  EXPECT_TRUE(PassesItsChecks(*next)) << next->Stderr();
  EXPECT_TRUE(next->Said("Invalid Process Terminate PID:" + std::to_string(hung->pid()) +
                         ",CurrentID: " + std::to_string(next->pid())))
      << next->Stderr();
  EXPECT_EQ(hung->Wait(10000), -SIGKILL);
}

TEST_F(LauncherInstancesTest, AClosedStandardErrorDoesNotEndTheLauncher) {
  auto launcher = Start("closed", {}, /*closed_stderr=*/true);
  // Past many log lines: the update request comes after the instance and
  // configuration checks, each of which logs; the log file shows the rest.
  ASSERT_TRUE(WaitFor([&] {
    return server_.CountRequests(kUpdatePath) >= 1 || !launcher->Running();
  }, 30000)) << "no update request";
  ASSERT_GE(server_.CountRequests(kUpdatePath), 1u) << "exit code " << launcher->Wait(0);
  const bool windowed = getenv("DISPLAY") != nullptr;
  const std::string goal = windowed ? "main window shown" : kPassedChecks;
  const std::string log = Install("DovuVuzi_log01.txt");
  ASSERT_TRUE(WaitFor([&] {
    return jrn::test::ReadFileBytes(log).find(goal) != std::string::npos || !launcher->Running();
  }, 60000));
  EXPECT_NE(jrn::test::ReadFileBytes(log).find(goal), std::string::npos)
      << jrn::test::ReadFileBytes(log);
  if (windowed) {
    // Still there with its window, and it leaves as asked.
    ASSERT_TRUE(launcher->Running()) << "exit code " << launcher->Wait(0);
    EXPECT_TRUE(PostExit());
  }
  EXPECT_EQ(launcher->Wait(30000), 0) << jrn::test::ReadFileBytes(log);
}

}  // namespace
