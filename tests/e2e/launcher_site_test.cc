// The real launcher on a site of the platform's kind (tests/e2e/site: CSS
// in linked files, a form field, fullscreen, media, wss) over HTTPS from the
// stand-in, driven with real keys and the pointer under a window manager.
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/demo_launcher_fixture.h"
#include "tests/e2e/h264_mp4_writer.h"

namespace e2e {
namespace {

// Where the site's pieces are, in the page (the window's client area).
constexpr int kFieldX = 190, kFieldY = 115;
constexpr int kFullscreenX = 140, kFullscreenY = 180;
constexpr int kLateX = 140, kLateY = 240;
constexpr int kFootY = 330;
constexpr int kPlayX = 140, kPlayY = 400;
constexpr uint32_t kFootColour = 0x3366CC;

class LauncherSiteTest : public DemoLauncherTest {
 protected:
  // The site's files and its clip, made here (an H.264 MP4).
  std::string SiteDir() const override {
    const std::string site = std::string(JRN_SOURCE_DIR) + "/tests/e2e/site/";
    for (const char* name : {"index.html", "site.css", "late.css"})
      dir_.Write(std::string("site/") + name, jrn::test::ReadFileBytes(site + name));
    dir_.Write("site/clip.mp4", MakeH264Mp4(32, 32, 50, 25));
    return dir_.File("site");
  }

  // What the page told the plug-in: {"bus":"site_<what>","data":["<value>"]}.
  bool PageSaid(const std::string& what, const std::string& value) const {
    return PluginSaw(R"({"bus":"site_)" + what + R"(","data":[")" + value + R"("]})");
  }
  bool WaitPageSaid(const std::string& what, const std::string& value) {
    return WaitFor([&] { return PageSaid(what, value); });
  }

  XWindow StartOnTheSite(WindowManager manager) {
    if (!OpenDisplay(manager)) return 0;
    Start();
    const XWindow main = WaitForMainPage();
    if (main && !WaitPageSaid("ready", "1")) return 0;
    return main;
  }

  // A left-button drag by (dx, dy) from (x, y) of |window|.
  bool Drag(XWindow window, int x, int y, int dx, int dy) {
    const ScreenRect r = screen_->Rect(window);
    const int sx = r.x + x, sy = r.y + y;
    if (!XDoTool("mousemove 0 0") ||
        !XDoTool("mousemove --sync " + std::to_string(sx) + " " + std::to_string(sy)) ||
        !XDoTool("mousedown 1"))
      return false;
    for (int step = 1; step <= 5; ++step) {
      if (!XDoTool("mousemove --sync " + std::to_string(sx + dx * step / 5) + " " +
                   std::to_string(sy + dy * step / 5)))
        return false;
    }
    return XDoTool("mouseup 1");
  }
};

// Escape and Enter in a text field are the page's: the window stays, and
// the field goes on taking keys.
TEST_F(LauncherSiteTest, EscapeAndEnterInAFieldLeaveTheWindowAlone) {
  const XWindow main = StartOnTheSite(WindowManager::kPassive);
  ASSERT_NE(main, 0u) << Stderr();
  ASSERT_TRUE(ClickIn(main, kFieldX, kFieldY));
  const struct {
    const char* key;
    const char* dom_key;
    const char* then_type;
    const char* value;
  } cases[] = {{"Escape", "Escape", "a", "a"},
               {"Return", "Enter", "b", "ab"},
               {"KP_Enter", "Enter", "c", "abc"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(XDoTool(std::string("key ") + c.key));
    ASSERT_TRUE(WaitPageSaid("key", c.dom_key)) << Stderr();
    // A key after it reaches the field: the window had its turn at the
    // first one by then.
    ASSERT_TRUE(XDoTool(std::string("type ") + c.then_type));
    ASSERT_TRUE(WaitPageSaid("value", c.value)) << Stderr();
    EXPECT_TRUE(screen_->Viewable(main));
    EXPECT_EQ(PixelIn(main, 300, 20), kCaptionColour);
  }
  EXPECT_TRUE(launcher_->Running());
  EXPECT_EQ(Exit(), 0) << Stderr();
}

// Fullscreen fills the screen; leaving it (Escape) gives the page the
// window's width again and the window its place.
TEST_F(LauncherSiteTest, LeavingFullscreenLaysThePageOutAtTheWindowsSizeAgain) {
  const XWindow main = StartOnTheSite(WindowManager::kStock);
  ASSERT_NE(main, 0u) << Stderr();
  const ScreenRect before = screen_->Rect(main);
  const std::string window_width = std::to_string(before.width);
  ASSERT_TRUE(WaitPageSaid("width", window_width + " 0")) << Stderr();

  ASSERT_TRUE(ClickIn(main, kFullscreenX, kFullscreenY));
  ASSERT_TRUE(WaitFor([&] { return PluginSaw(R"({"bus":"site_fullscreen","data":["1 )"); }))
      << Stderr();
  EXPECT_TRUE(WaitPageSaid("width", "1920 1")) << Stderr();

  ASSERT_TRUE(XDoTool("key Escape"));
  ASSERT_TRUE(WaitFor([&] { return PluginSaw(R"({"bus":"site_fullscreen","data":["0 )"); }))
      << Stderr();
  ScreenRect after;
  EXPECT_TRUE(WaitFor([&] {
    after = screen_->Rect(main);
    return after.width == before.width && after.height == before.height;
  })) << after.width << "x" << after.height;
  // The page's last width is the window's, and it is drawn to the edge.
  EXPECT_TRUE(WaitFor([&] {
    const std::string plugin = jrn::test::ReadFileBytes(dir_.File("plugin.txt"));
    const std::string mark = R"({"bus":"site_width","data":[")";
    const size_t last = plugin.rfind(mark);
    return last != std::string::npos &&
           plugin.compare(last + mark.size(), window_width.size() + 1, window_width + " ") == 0;
  })) << jrn::test::ReadFileBytes(dir_.File("plugin.txt")) << Stderr();
  EXPECT_EQ(PixelIn(main, before.width - 3, 20), kCaptionColour);
  EXPECT_TRUE(screen_->Viewable(main));
  EXPECT_EQ(Exit(), 0) << Stderr();
}

// The site's title bar drags the window from its linked stylesheet, and a
// stylesheet linked later adds its strip.
TEST_F(LauncherSiteTest, LinkedStylesheetsDragTheWindow) {
  const XWindow main = StartOnTheSite(WindowManager::kStock);
  ASSERT_NE(main, 0u) << Stderr();
  const struct {
    const char* what;
    int y;
  } cases[] = {{"title bar (site.css)", 30}, {"strip (late.css)", kFootY}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.y == kFootY) {
      ASSERT_TRUE(ClickIn(main, kLateX, kLateY));
      ASSERT_TRUE(WaitPageSaid("late_css", "loaded")) << Stderr();
    }
    const ScreenRect before = screen_->Rect(main);
    ASSERT_EQ(PixelIn(main, 700, c.y), c.y == kFootY ? kFootColour : kCaptionColour);
    ScreenRect after;
    // The region reaches the window a moment after the sheet: the first
    // drag may come before it, and then moves nothing.
    EXPECT_TRUE(WaitFor([&] {
      if (!Drag(main, 700, c.y, -60, 40)) return false;
      after = screen_->Rect(main);
      return after.x != before.x;
    })) << Stderr();
    EXPECT_EQ(after.x, before.x - 60);
    EXPECT_EQ(after.y, before.y + 40);
  }
  // The page body drags nothing.
  const ScreenRect still = screen_->Rect(main);
  ASSERT_TRUE(Drag(main, 700, 500, -60, 40));
  ASSERT_TRUE(ClickIn(main, kFieldX, kFieldY));
  ASSERT_TRUE(XDoTool("type z"));
  ASSERT_TRUE(WaitPageSaid("value", "z"));
  EXPECT_EQ(screen_->Rect(main).x, still.x);
  EXPECT_EQ(Exit(), 0) << Stderr();
}

// The plug-in hears the main window's X11 id with event 5.
TEST_F(LauncherSiteTest, EventFiveCarriesTheMainWindowsX11Id) {
  const XWindow main = StartOnTheSite(WindowManager::kNone);
  ASSERT_NE(main, 0u) << Stderr();
  EXPECT_TRUE(WaitFor([&] { return PluginSaw("event 5 " + std::to_string(main) + "\n"); }))
      << jrn::test::ReadFileBytes(dir_.File("plugin.txt"));
  EXPECT_EQ(Exit(), 0) << Stderr();
}

// wss to the site's own host: the stand-in's echo answers the page.
TEST_F(LauncherSiteTest, TheSitesWebSocketEchoes) {
  const XWindow main = StartOnTheSite(WindowManager::kNone);
  ASSERT_NE(main, 0u) << Stderr();
  EXPECT_TRUE(WaitPageSaid("socket", "echo 你好")) << Stderr();
  EXPECT_EQ(Exit(), 0) << Stderr();
}

// H.264 plays where its decoder (gstreamer1.0-libav) is installed, which
// the install scripts and the package's Recommends bring.
TEST_F(LauncherSiteTest, AnH264Mp4Plays) {
  if (!std::filesystem::exists("/usr/lib/x86_64-linux-gnu/gstreamer-1.0/libgstlibav.so"))
    GTEST_SKIP() << "gstreamer1.0-libav is not installed (scripts/install-deps.sh brings it)";
  const XWindow main = StartOnTheSite(WindowManager::kNone);
  ASSERT_NE(main, 0u) << Stderr();
  ASSERT_TRUE(ClickIn(main, kPlayX, kPlayY));
  EXPECT_TRUE(WaitPageSaid("clip", "playing 32x32"))
      << jrn::test::ReadFileBytes(dir_.File("plugin.txt"));
  EXPECT_EQ(Exit(), 0) << Stderr();
}

}  // namespace
}  // namespace e2e
