// The real launcher's main window under a user's hands: a real Alt+F4 key
// press (the window hides, the launcher stays and a second start shows it
// again), and the page's own "min_page" and "set_window_foreground"
// buttons clicked, checked by the window state a window manager keeps.
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/demo_launcher_fixture.h"

namespace e2e {
namespace {

// The ICCCM states a window manager writes to WM_STATE.
constexpr long kNormalState = 1;
constexpr long kIconicState = 3;

class LauncherUserInputTest : public DemoLauncherTest {
 protected:
  bool ShowsThePage(XWindow window) const {
    return screen_->Viewable(window) && PixelIn(window, 300, 20) == kCaptionColour;
  }
};

// Without a window manager the window's own key handling sees Alt+F4; a
// desktop's window manager takes the key and asks the window to close.
// Either way the main window hides and the launcher goes on running.
TEST_F(LauncherUserInputTest, AltF4HidesTheMainWindowAndASecondStartShowsIt) {
  struct Case {
    const char* what;
    WindowManager manager;
  } cases[] = {{"no window manager", WindowManager::kNone},
               {"a desktop's window manager", WindowManager::kStock}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OpenDisplay(c.manager));
    Start();
    const XWindow main = WaitForMainPage();
    ASSERT_NE(main, 0u) << Stderr();
    // A click on the page's log (nothing there to press), then the keys.
    ASSERT_TRUE(ClickIn(main, 900, 400));
    ASSERT_TRUE(XDoTool("key alt+F4"));
    EXPECT_TRUE(WaitFor([&] { return !screen_->Viewable(main); }));
    EXPECT_TRUE(launcher_->Running());

    // Starting the launcher again is how a user gets the window back: the
    // second one hands over to the first and leaves.
    auto second = StartLauncher("second");
    EXPECT_EQ(second->Wait(kWaitMs), 0) << second->Stderr();
    EXPECT_TRUE(WaitFor([&] { return ShowsThePage(main); }));
    EXPECT_FALSE(Said("ExitApplication")) << "Alt+F4 is no exit";
    EXPECT_EQ(Exit(), 0) << Stderr();
  }
}

TEST_F(LauncherUserInputTest, MinPageMinimisesAndTheWindowComesBackWithItsPage) {
  ASSERT_TRUE(OpenDisplay(WindowManager::kPassive));
  Start();
  const XWindow main = WaitForMainPage();
  ASSERT_NE(main, 0u) << Stderr();
  ASSERT_TRUE(ClickIn(main, kButtonX, kMinPageY));
  EXPECT_TRUE(WaitFor([&] {
    return screen_->WmState(main) == kIconicState && !screen_->Viewable(main);
  })) << screen_->WmState(main);
  EXPECT_TRUE(launcher_->Running());

  // The taskbar's way back: the window manager restores it.
  ASSERT_TRUE(XDoTool("windowactivate " + std::to_string(main)));
  EXPECT_TRUE(WaitFor([&] {
    return screen_->WmState(main) == kNormalState && ShowsThePage(main);
  })) << screen_->WmState(main);
  EXPECT_EQ(Exit(), 0) << Stderr();
}

// Under a window manager that raises and focuses nothing on a click, only
// the launcher's own request brings its window over another program's.
TEST_F(LauncherUserInputTest, SetWindowForegroundBringsTheWindowOverAnotherProgram) {
  ASSERT_TRUE(OpenDisplay(WindowManager::kPassive));
  Start();
  const XWindow main = WaitForMainPage();
  ASSERT_NE(main, 0u) << Stderr();
  // Another program covers the window's right part, leaving the page's
  // buttons in sight, and takes the focus.
  const ScreenRect area = screen_->Rect(main);
  const int covered_x = area.x + 700, covered_y = area.y + 20;
  constexpr uint32_t kCoverColour = 0xC000C0;
  const XWindow cover = screen_->ShowPlainWindow(
      ScreenRect{area.x + 500, 0, 1920 - area.x - 500, 1080}, kCoverColour, "other program");
  ASSERT_TRUE(WaitFor([&] {
    return screen_->Pixel(covered_x, covered_y) == kCoverColour &&
           screen_->ActiveWindow() == cover;
  })) << std::hex << screen_->Pixel(covered_x, covered_y);

  // A click on the page alone brings nothing forward: the plug-in's reply
  // shown by the page marks that the click was handled.
  ASSERT_TRUE(ClickIn(main, kButtonX, kPluginY));
  ASSERT_TRUE(WaitFor([&] { return PluginSaw(R"({"bus":"demo_reply_shown")"); })) << Stderr();
  EXPECT_EQ(screen_->Pixel(covered_x, covered_y), kCoverColour);
  EXPECT_EQ(screen_->ActiveWindow(), cover);

  ASSERT_TRUE(ClickIn(main, kButtonX, kForegroundY));
  EXPECT_TRUE(WaitFor([&] {
    return screen_->ActiveWindow() == main && screen_->TopmostClient() == main &&
           screen_->Pixel(covered_x, covered_y) == kCaptionColour;
  })) << std::hex << screen_->ActiveWindow() << " " << screen_->TopmostClient() << " "
      << screen_->Pixel(covered_x, covered_y);
  EXPECT_EQ(Exit(), 0) << Stderr();
}

}  // namespace
}  // namespace e2e
