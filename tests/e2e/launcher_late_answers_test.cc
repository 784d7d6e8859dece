// Answers that miss the start-up's network budget, with the real launcher:
// the window appears without them, and they are applied when they come.
#include <algorithm>
#include <sstream>

#include "tests/e2e/launcher_fixture.h"

namespace {

using namespace e2e;

constexpr char kConfiguredTitle[] = "ConfiguredTitle";
constexpr long kRed = 0xffff0000L;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Whether |first| occurs in |text|, before |second| (which must occur too).
bool SaidBefore(const std::string& text, const std::string& first, const std::string& second) {
  const size_t a = text.find(first), b = text.find(second);
  return a != std::string::npos && b != std::string::npos && a < b;
}

class LauncherLateAnswersTest : public LauncherFixture {
 protected:
  void SetUp() override {
    LauncherFixture::SetUp();
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows come and go
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  std::unique_ptr<Launcher> Run(const std::string& name, std::vector<std::string> env) {
    env.push_back("JRN_UPDATE_RECORD=" + dir_.File("update.txt"));
    env.push_back("VORNUI_SAMPLE_RECORD=" + dir_.File("plugin.txt"));
    return std::make_unique<Launcher>(std::vector<std::string>{Install("DovuVuzi")},
                                      jrn::test::LauncherEnvironment(dir_, env),
                                      dir_.File(name + ".stderr.txt"));
  }

  Window WaitForWindow(Launcher& launcher) { return WaitForMainWindow(display_, launcher); }
  std::string Title(Window window) { return WindowTitle(display_, window); }

  // The first ARGB pixel of the window's icon; 0 without one.
  long IconPixel(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pixel = 0;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_ICON", False), 0, 3,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 3)
      pixel = reinterpret_cast<long*>(data)[2] & 0xffffffffL;
    if (data) XFree(data);
    return pixel;
  }

  // The "base_info ..." lines the sample plug-in recorded, in order.
  std::vector<std::string> BaseInfoLines() const {
    std::istringstream record(jrn::test::ReadFileBytes(dir_.File("plugin.txt")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(record, line);)
      if (line.rfind("base_info ", 0) == 0) lines.push_back(line);
    return lines;
  }

  // Answers to |path| wait at the stand-in, past the start-up's budget,
  // until the test releases them.
  void Hold(const std::string& path) {
    server_.HoldRequests([path](const jrn::standins::RequestRecord& r) { return r.path == path; });
  }

  Display* display_ = nullptr;
};

// The session is the user's: a newer build found once the window is up
// waits for the next start (docs/update.md), and no updater runs meanwhile.
TEST_F(LauncherLateAnswersTest, ALateUpdateWaitsForTheNextStartWithoutEndingTheSession) {
  server_.SetUpdateReply(Reply::UpdateAnswer("1.0.0.9", "https://dl.platform.test/b.zip", "ab12"));
  Hold(kUpdatePath);
  // A double that would end the launcher if it were started.
  auto launcher = Run("late-update", {"JRN_UPDATE_SEND_EXIT=1"});
  ASSERT_NE(WaitForWindow(*launcher), 0u) << launcher->Stderr();
  EXPECT_FALSE(launcher->Said("Late update answer")) << launcher->Stderr();
  server_.ReleaseHeld();
  ASSERT_TRUE(WaitFor([&] { return launcher->Said("waits for the next start"); }, 30000))
      << launcher->Stderr();
  EXPECT_TRUE(launcher->Running());

  EXPECT_TRUE(PostExit());
  ASSERT_EQ(launcher->Wait(60000), 0) << launcher->Stderr();
  const std::string said = launcher->Stderr();
  EXPECT_TRUE(SaidBefore(said, "CheckForUpdate: no answer before the start-up deadline",
                         "main window shown")) << said;
  EXPECT_TRUE(SaidBefore(said, "main window shown",
                         "Late update answer: 1.0.0.9 waits for the next start")) << said;
  EXPECT_FALSE(Contains(said, "Start Update.exe")) << said;
  EXPECT_FALSE(fs::exists(dir_.File("update.txt")));
}

TEST_F(LauncherLateAnswersTest, ALateChannelAnswerSwitchesTitleIconLogAndPlugInTogether) {
  const std::string logo = Install("logo.png");
  ASSERT_EQ(system(("convert -size 32x32 xc:#ff0000 " + logo).c_str()), 0);
  jrn::test::WriteAppConfig(
      dir_, std::string("channel=e2e\nDescription=") + kConfiguredTitle + "\nLogo=" + logo + "\n");
  Hold(kChannelPath);
  auto launcher = Run("late-channel", {});
  const Window window = WaitForWindow(*launcher);
  ASSERT_NE(window, 0u) << launcher->Stderr();
  // Until the answer the window shows the provisional mode: in review.
  EXPECT_EQ(Title(window), kNeutralTitle);
  server_.ReleaseHeld();
  ASSERT_TRUE(WaitFor([&] { return launcher->Said("Review mode 0 from the channel's late answer"); },
                      30000)) << launcher->Stderr();
  EXPECT_TRUE(SaidBefore(launcher->Stderr(), "Review mode 1 (provisional", "main window shown"))
      << launcher->Stderr();

  EXPECT_TRUE(WaitFor([&] { return Title(window) == kConfiguredTitle; }, 10000)) << Title(window);
  EXPECT_TRUE(WaitFor([&] { return IconPixel(window) == kRed; }, 10000)) << IconPixel(window);
  std::vector<std::string> base_info;
  EXPECT_TRUE(WaitFor([&] {
    base_info = BaseInfoLines();
    return !base_info.empty() && Contains(base_info.back(), " review=0");
  }, 10000));
  // One call, after the answer: the plug-in never saw the provisional flag.
  EXPECT_EQ(base_info.size(), 1u);
  for (const std::string& line : base_info) EXPECT_TRUE(Contains(line, " review=0")) << line;

  EXPECT_TRUE(PostExit());
  EXPECT_EQ(launcher->Wait(60000), 0) << launcher->Stderr();
  // The log file kept to errors while in review, and has INFO from the
  // switch on.
  const std::string log = jrn::test::ReadFileBytes(Install("DovuVuzi_log01.txt"));
  const size_t switched = log.find("Review mode 0 from the channel's late answer");
  ASSERT_NE(switched, std::string::npos) << log.substr(0, 2000);
  const size_t line_start = log.rfind('\n', switched);
  const std::string before = log.substr(0, line_start == std::string::npos ? 0 : line_start);
  EXPECT_EQ(before.find("[INFO]"), std::string::npos) << "INFO before the switch:\n" << before;
}

}  // namespace
