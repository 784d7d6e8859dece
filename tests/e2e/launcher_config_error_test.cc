// The real launcher on a broken installation: the configuration-error box
// shows on screen with its text, the launcher waits for the user, and
// dismissing the box ends it without a main window.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/demo_launcher_fixture.h"

namespace e2e {
namespace {

constexpr char kBoxTitle[] = "错误";
// The box's text colour (GTK's default theme).
constexpr uint32_t kTextColour = 0x2E3436;

class LauncherConfigErrorTest : public DemoLauncherTest {
 protected:
  // The box titled kBoxTitle once its text is drawn, the pointer away from
  // its button: its place and pixels. Zero size when none came.
  ScreenRect WaitForBox(std::vector<uint32_t>* pixels) {
    XWindow box = 0;
    ScreenRect r;
    if (!XDoTool("mousemove 0 0")) return ScreenRect{};
    WaitFor([&] {
      box = screen_->FindByTitle(kBoxTitle);
      r = screen_->Rect(box);
      return screen_->Viewable(box) &&
             screen_->ColourBounds(ScreenRect{r.x, r.y, r.width, r.height / 2}, kTextColour, 0x30)
                     .width > 100;
    });
    if (!screen_->Viewable(box)) return ScreenRect{};
    *pixels = screen_->Capture(r);
    return r;
  }

  // Its OK button runs along the bottom.
  bool ClickOk(const ScreenRect& box) { return ClickAt(box.x + box.width / 2, box.y + box.height - 16); }
};

TEST_F(LauncherConfigErrorTest, TheBoxShowsItsTextAndDismissingItEndsTheLauncher) {
  struct Case {
    const char* what;
    const char* app_lines;
    const char* version_file;
    const char* text;
  } cases[] = {
      {"no channel", "Description=E2E Launcher\n", "[basic]\nver=1.0.0.1\n",
       "渠道配置文件错误，程序即将退出！"},
      {"a version without its build number", "channel=e2e\n", "[basic]\nver=1.0.0.\n",
       "版本配置文件错误，程序即将退出！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    jrn::test::WriteAppConfig(dir_, c.app_lines);
    dir_.Write("install/Config/ver.ini", c.version_file);
    ASSERT_TRUE(OpenDisplay(WindowManager::kNone));
    Start();
    std::vector<uint32_t> shown;
    const ScreenRect box = WaitForBox(&shown);
    ASSERT_GT(box.width, 0) << Stderr();
    // The box waits for the user; no main window meanwhile.
    EXPECT_TRUE(launcher_->Running());
    EXPECT_EQ(screen_->FindByClass(jrn::test::kMainWindowClass), 0u);
    ASSERT_TRUE(ClickOk(box));
    EXPECT_EQ(launcher_->Wait(kWaitMs), 0) << Stderr();
    EXPECT_EQ(screen_->FindByTitle(kBoxTitle), 0u);
    EXPECT_FALSE(Said("main window shown")) << Stderr();

    // The text it showed: the same box with the expected text, drawn by
    // the window kit in the launcher's environment, looks the same.
    jrn::test::Launcher reference(
        {jrn::test::BuildFolder() + "/message_box_tool", c.text, kBoxTitle},
        jrn::test::LauncherEnvironment(dir_), dir_.File("reference.stderr.txt"));
    std::vector<uint32_t> expected;
    const ScreenRect reference_box = WaitForBox(&expected);
    ASSERT_GT(reference_box.width, 0) << reference.Stderr();
    EXPECT_EQ(reference_box.width, box.width);
    EXPECT_EQ(reference_box.height, box.height);
    int differing = 0;
    for (size_t i = 0; i < shown.size() && i < expected.size(); ++i)
      differing += !ColourNear(shown[i], expected[i], 8);
    EXPECT_EQ(differing, 0) << "of " << shown.size() << " pixels";
    ASSERT_TRUE(ClickOk(reference_box));
    EXPECT_EQ(reference.Wait(kWaitMs), 0);
  }
}

}  // namespace
}  // namespace e2e
