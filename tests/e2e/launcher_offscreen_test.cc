// The real launcher with "use_osr_window=1": the web client is drawn off
// screen and shown by the library's OpenGL surface. What the user sees is
// the same page, and clicks reach it.
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/demo_launcher_fixture.h"

namespace e2e {
namespace {

using LauncherOffScreenTest = DemoLauncherTest;

TEST_F(LauncherOffScreenTest, ShowsTheWebClientAndClicksReachIt) {
  WriteConfig("use_osr_window=1\n");
  ASSERT_TRUE(OpenDisplay(WindowManager::kNone));
  Start();
  const XWindow main = WaitForMainPage();
  ASSERT_NE(main, 0u) << Stderr();
  // Drawn off screen (no fallback to a windowed browser): only the
  // off-screen view turns with Shift and a drag (the design's rule for it;
  // a windowed page would select text), and springs back on release.
  EXPECT_EQ(jrn::test::ReadFileBytes(Install("debug.log")).find("windowed browser"),
            std::string::npos);
  const ScreenRect r = screen_->Rect(main);
  ASSERT_TRUE(XDoTool("mousemove 0 0"));
  ASSERT_TRUE(XDoTool("mousemove --sync " + std::to_string(r.x + 900) + " " +
                      std::to_string(r.y + 500)));
  ASSERT_TRUE(XDoTool("keydown shift mousedown 1"));
  ASSERT_TRUE(XDoTool("mousemove --sync " + std::to_string(r.x + 960) + " " +
                      std::to_string(r.y + 530)));
  EXPECT_TRUE(WaitFor([&] { return PixelIn(main, 2, 2) != kCaptionColour; }));
  ASSERT_TRUE(XDoTool("mouseup 1 keyup shift"));
  EXPECT_TRUE(WaitFor([&] { return PixelIn(main, 2, 2) == kCaptionColour; }));

  // The plug-in round trip: the click reached the page's button, and the
  // page shows the reply and says so.
  ASSERT_TRUE(ClickIn(main, kButtonX, kPluginY));
  EXPECT_TRUE(WaitFor([&] { return PluginSaw(R"({"bus":"demo_echo","data":[")"); })) << Stderr();
  EXPECT_TRUE(WaitFor([&] { return PluginSaw(R"({"bus":"demo_reply_shown")"); })) << Stderr();

  // "max_page" clicked: the window fills the screen and the page is drawn
  // again at that size (its caption strip reaches the right edge).
  ASSERT_TRUE(ClickIn(main, kButtonX, kMaxPageY));
  EXPECT_TRUE(WaitFor([&] {
    const ScreenRect now = screen_->Rect(main);
    return now.width == 1920 && now.height == 1080 && screen_->Pixel(1800, 20) == kCaptionColour;
  })) << std::hex << screen_->Pixel(1800, 20);
  EXPECT_EQ(Exit(), 0) << Stderr();
}

}  // namespace
}  // namespace e2e
