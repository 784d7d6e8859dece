// The real launcher with a sample plug-in that misbehaves (its control
// file): a page message the plug-in never returns from, a VivOdor_Stop that
// never returns, a crash inside VivOdor_SendMsg. The exit still finishes
// with its whole shut-down, or the crash leaves its dump and report.
#include <cstdlib>
#include <string>

#include "tests/e2e/launcher_fixture.h"

namespace e2e {
namespace {

constexpr char kPagePath[] = "/plugin-fault/";
constexpr char kLogFile[] = "DovuVuzi_log01.txt";

// Sends one page message to the plug-in as soon as the bridge is there.
constexpr char kPage[] = R"(<!doctype html>
<html><head><title>plug-in fault</title></head><body>
<script>
(function send() {
  if (!window.KemoApp) { setTimeout(send, 50); return; }
  window.KemoApp.JSNotifyCppFunc('e2e_fault', 'to the plug-in');
})();
</script>
</body></html>
)";

class LauncherPluginFaultTest : public LauncherFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(getenv("DISPLAY")) << "no display: source scripts/xvfb.sh; ensure_display";
    LauncherFixture::SetUp();
    if (HasFatalFailure()) return;
    server_.Handle(kPagePath, [](const jrn::standins::RequestRecord&) {
      Reply reply;
      reply.body = kPage;
      reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
      return reply;
    });
    jrn::test::WriteAppConfig(dir_, "channel=e2e\nmain_url=https://api.platform.test:" +
                                        std::to_string(server_.https_port()) + kPagePath +
                                        "index.html\n");
    fs::create_directories(Install("Data"));
  }

  std::unique_ptr<Launcher> StartWith(const std::string& control) {
    dir_.Write("plugin_control.txt", control);
    const std::vector<std::string> env = jrn::test::LauncherEnvironment(
        dir_, {"JRN_UPDATE_RECORD=" + dir_.File("update.txt"),
               "JRN_BUGREPORT_RECORD=" + dir_.File("bugreport.txt"),
               "VORNUI_SAMPLE_RECORD=" + dir_.File("plugin.txt"),
               "VORNUI_SAMPLE_CONTROL=" + dir_.File("plugin_control.txt")});
    return std::make_unique<Launcher>(std::vector<std::string>{Install("DovuVuzi")}, env,
                                      dir_.File("stderr.txt"));
  }

  std::string PluginRecord() const { return jrn::test::ReadFileBytes(dir_.File("plugin.txt")); }
  bool PluginSaw(const std::string& part) const {
    return PluginRecord().find(part) != std::string::npos;
  }
  std::string Log() const { return jrn::test::ReadFileBytes(Install(kLogFile)); }
  bool Logged(const std::string& part) const { return Log().find(part) != std::string::npos; }
  std::vector<std::string> Dumps() const { return jrn::test::InstalledDumps(dir_); }

  // The page's message reached VivOdor_SendMsg.
  bool MessageReachedThePlugin(Launcher& launcher) {
    return WaitFor([&] { return PluginSaw("send type=1001") || !launcher.Running(); }, 90000) &&
           PluginSaw(R"({"bus":"e2e_fault")");
  }

  // Exit through the updater's message; the whole shut-down ran.
  void ExpectCleanExit(Launcher& launcher) {
    ASSERT_TRUE(PostExit());
    // Every bound of the plug-in's stop together is about 10 s.
    EXPECT_EQ(launcher.Wait(60000), 0) << launcher.Stderr();
    EXPECT_TRUE(launcher.Said("ExitApplication done")) << launcher.Stderr();
    EXPECT_TRUE(Logged("DovuVuzi Exit.")) << Log();
    EXPECT_NE(Log().rfind("Log finished."), std::string::npos);
    EXPECT_TRUE(Dumps().empty());
    EXPECT_TRUE(PluginSaw("event 6 0"));
    EXPECT_TRUE(PluginSaw("\nstop\n"));
    // The library was never unmapped under the thread still inside it
    // (its own destructors run only with the process's exit).
    EXPECT_TRUE(Logged("libVornUI.so stays loaded")) << Log();
    EXPECT_FALSE(Logged("libVornUI.so released")) << Log();
  }
};

TEST_F(LauncherPluginFaultTest, SendThatNeverReturnsLeavesTheExitWhole) {
  auto launcher = StartWith("send_fault=hang\n");
  ASSERT_TRUE(MessageReachedThePlugin(*launcher)) << launcher->Stderr() << PluginRecord();
  ExpectCleanExit(*launcher);
  EXPECT_TRUE(Logged("still inside the plug-in after 3000 ms: VivOdor_SendMsg x1")) << Log();
  EXPECT_TRUE(Logged("worker(s) still inside the plug-in after 2000 ms; left behind")) << Log();
}

TEST_F(LauncherPluginFaultTest, StopThatNeverReturnsLeavesTheExitWhole) {
  auto launcher = StartWith("stop_fault=hang\n");
  ASSERT_TRUE(MessageReachedThePlugin(*launcher)) << launcher->Stderr() << PluginRecord();
  ExpectCleanExit(*launcher);
  EXPECT_TRUE(Logged("VivOdor_Stop has not returned after 5000 ms")) << Log();
}

// A thread of the plug-in replies the moment VivOdor_Stop returned, while
// the window and the process go: the exit is not disturbed.
TEST_F(LauncherPluginFaultTest, ReplyRightAfterStopLeavesTheExitWhole) {
  auto launcher = StartWith("late_reply_after=" + Install("DovuVuzi") + "\n");
  ASSERT_TRUE(MessageReachedThePlugin(*launcher)) << launcher->Stderr() << PluginRecord();
  ASSERT_TRUE(PostExit());
  EXPECT_EQ(launcher->Wait(60000), 0) << launcher->Stderr();
  EXPECT_TRUE(launcher->Said("ExitApplication done")) << launcher->Stderr();
  EXPECT_NE(Log().rfind("Log finished."), std::string::npos);
  EXPECT_TRUE(Logged("libVornUI.so released")) << Log();
  EXPECT_TRUE(Dumps().empty());
  EXPECT_TRUE(PluginSaw("late_reply\n")) << PluginRecord();
}

TEST_F(LauncherPluginFaultTest, CrashInsideSendLeavesADumpAndTheLogSoFar) {
  auto launcher = StartWith("send_fault=crash\n");
  ASSERT_TRUE(MessageReachedThePlugin(*launcher)) << launcher->Stderr() << PluginRecord();
  // The crash handler ends the process with 0 once the dump is written.
  EXPECT_EQ(launcher->Wait(60000), 0) << launcher->Stderr();
  ASSERT_EQ(Dumps().size(), 1u);
  EXPECT_EQ(Dumps()[0].rfind(Install("Data/Dumps/DovuVuzi."), 0), 0u) << Dumps()[0];
  EXPECT_GT(fs::file_size(Dumps()[0]), 0u);
  EXPECT_TRUE(WaitFor(
      [&] {
        return jrn::test::ReadFileBytes(dir_.File("bugreport.txt")).find("arg1=DovuVuzi\n") !=
               std::string::npos;
      },
      30000))
      << jrn::test::ReadFileBytes(dir_.File("bugreport.txt"));
  // What was logged before the crash is on disk, in order. The file takes
  // INFO lines only once the channel has answered: before the window, or
  // after it on a busy machine, when the late answer logs a line of its own.
  const std::string log = Log();
  size_t answered = log.find("main window shown");
  if (answered == std::string::npos) answered = log.find("from the channel's late answer");
  const size_t sent = log.find("Send Msg Count 1");
  EXPECT_NE(answered, std::string::npos) << log;
  EXPECT_NE(sent, std::string::npos) << log;
  EXPECT_LT(answered, sent);
  EXPECT_FALSE(launcher->Said("ExitApplication done"));
}

}  // namespace
}  // namespace e2e
