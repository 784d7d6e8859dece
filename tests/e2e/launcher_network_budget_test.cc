// The start-up's network budget, with the real launcher: answers in time
// decide the window, and with every service blackholed the window still
// appears and the launcher leaves with 0. Late answers:
// launcher_late_answers_test.
#include "tests/e2e/launcher_fixture.h"

namespace {

using namespace e2e;

constexpr char kConfiguredTitle[] = "ConfiguredTitle";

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

  Window WaitForWindow(Launcher& launcher) { return WaitForMainWindow(display_, launcher); }
  std::string Title(Window window) { return WindowTitle(display_, window); }

  // Ends it the updater's way; its exit code.
  int Close(Launcher& launcher) {
    EXPECT_TRUE(PostExit());
    return launcher.Wait(60000);
  }

  Display* display_ = nullptr;
};

// The title tells the channel's mode: configured when not in review.
TEST_F(LauncherNetworkBudgetTest, TheTitleFollowsTheChannelAnswerInTime) {
  auto launcher = Start("channel-on-time");
  const Window window = WaitForWindow(*launcher);
  ASSERT_NE(window, 0u) << launcher->Stderr();
  EXPECT_EQ(Title(window), kConfiguredTitle);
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
