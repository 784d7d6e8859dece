// The start-up's network budget, with the real launcher: a check that has
// not answered when the budget is spent takes its fallback, the window
// appears without it, a late answer is not used, and the launcher still
// leaves with 0.
#include "tests/e2e/launcher_fixture.h"

namespace {

using namespace e2e;

constexpr char kConfiguredTitle[] = "ConfiguredTitle";
// Far beyond the budget: the window must not wait for these answers.
constexpr int kHeldBackMs = 15000;

class LauncherNetworkBudgetTest : public LauncherFixture {
 protected:
  void SetUp() override {
    LauncherFixture::SetUp();
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    jrn::test::WriteAppConfig(dir_, std::string("channel=e2e\nDescription=") + kConfiguredTitle + "\n");
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows come and go
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  // Until the launcher's main window is viewable; its X window, or 0.
  Window WaitForWindow(Launcher& launcher) {
    Window window = 0;
    WaitFor([&] {
      window = FindMainWindow(display_, DefaultRootWindow(display_), 3);
      return Viewable(display_, window) || !launcher.Running();
    }, 60000);
    return Viewable(display_, window) ? window : 0;
  }

  std::string Title(Window window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(display_, window, &name) && name) {
      title = name;
      XFree(name);
    }
    return title;
  }

  // Ends it the updater's way; its exit code.
  int Close(Launcher& launcher) {
    EXPECT_TRUE(PostExit());
    return launcher.Wait(60000);
  }

  Display* display_ = nullptr;
};

TEST_F(LauncherNetworkBudgetTest, ALateUpdateAnswerIsDroppedAndTheWindowDoesNotWaitForIt) {
  Reply update = Reply::UpdateAnswer("1.0.0.9", "https://dl.platform.test/b.zip", "ab12");
  update.fault = Fault::kDelay;
  update.delay_ms = kHeldBackMs;
  server_.SetUpdateReply(update);
  auto launcher = Start("late-update");
  ASSERT_NE(WaitForWindow(*launcher), 0u) << launcher->Stderr();
  EXPECT_LT(launcher->Seconds(), kHeldBackMs / 1000.0) << "the window waited for the answer";
  EXPECT_TRUE(launcher->Said("CheckForUpdate: no answer before the start-up deadline"))
      << launcher->Stderr();
  // The newer build arrives after the fallback was taken: no updater, and
  // the launcher stays.
  EXPECT_FALSE(WaitFor([&] {
    return fs::exists(dir_.File("update.txt")) || !launcher->Running();
  }, kHeldBackMs + 2000 - static_cast<int>(launcher->Seconds() * 1000)));
  EXPECT_FALSE(fs::exists(dir_.File("update.txt")));
  EXPECT_EQ(Close(*launcher), 0) << launcher->Stderr();
}

// The title tells the channel's mode: configured when not in review, the
// neutral one while in review, which is also the fallback without answer.
TEST_F(LauncherNetworkBudgetTest, TheTitleFollowsTheChannelAnswerInTime) {
  auto launcher = Start("channel-on-time");
  const Window window = WaitForWindow(*launcher);
  ASSERT_NE(window, 0u) << launcher->Stderr();
  EXPECT_EQ(Title(window), kConfiguredTitle);
  EXPECT_EQ(Close(*launcher), 0) << launcher->Stderr();
}

TEST_F(LauncherNetworkBudgetTest, ALateChannelAnswerLeavesTheNeutralTitle) {
  Reply channel = Reply::Json(R"({"status_code":1000,"data":{"is_checking":0}})");
  channel.fault = Fault::kDelay;
  channel.delay_ms = kHeldBackMs;
  server_.SetChannelReply(channel);
  auto launcher = Start("channel-late");
  const Window window = WaitForWindow(*launcher);
  ASSERT_NE(window, 0u) << launcher->Stderr();
  EXPECT_LT(launcher->Seconds(), kHeldBackMs / 1000.0) << "the window waited for the answer";
  EXPECT_EQ(Title(window), kNeutralTitle);
  EXPECT_EQ(Close(*launcher), 0) << launcher->Stderr();
}

TEST_F(LauncherNetworkBudgetTest, WithEveryServiceBlackholedTheWindowAppearsAndExitIsClean) {
  jrn::test::WriteDeployment(dir_, DeploymentIni(/*blackholed=*/true));
  fs::create_directories(Install("Data"));
  auto launcher = Start("blackholed");
  const Window window = WaitForWindow(*launcher);
  ASSERT_NE(window, 0u) << launcher->Stderr();
  EXPECT_EQ(Title(window), kNeutralTitle);
  EXPECT_EQ(Close(*launcher), 0) << launcher->Stderr();
  EXPECT_TRUE(jrn::test::InstalledDumps(dir_).empty()) << "it crashed on the way out";
}

}  // namespace
