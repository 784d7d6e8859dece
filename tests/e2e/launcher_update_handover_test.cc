// The hand-over to the updater with the real launcher: the order in which
// it gets out of the way (engine processes gone, single-instance claim
// free, then its own exit), as the updater's double sees it from its side;
// the start record and a waiting update making a start ask before its
// engine; deferral; and the page's request to install a waiting update.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "Common/Utils/UpdateState.h"
#include "tests/e2e/launcher_fixture.h"

namespace {

using namespace e2e;

constexpr char kNewer[] = "1.0.0.9";
constexpr char kDownload[] = "https://dl.platform.test/b.zip";
constexpr char kMd5[] = "0123456789abcdef0123456789abcdef";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Whether |parts| occur in |text| in this order.
bool InOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t from = 0;
  for (const std::string& part : parts) {
    const size_t at = text.find(part, from);
    if (at == std::string::npos) return false;
    from = at + part.size();
  }
  return true;
}

// A page that hands the update notice to the sample plug-in, which records
// it and echoes it back; then the page asks for the install (only then: a
// message still queued for the plug-in when the exit stops it is dropped).
constexpr char kInstallingPage[] = R"(<!doctype html><html><body>client<script>
  var app = window.KemoApp;
  app.RegisterCppNotifyCppFunc('test_update_notice', function () {
    app.JSNotifyCppFunc('install_update');
  });
  app.RegisterCppNotifyCppFunc('cpp2js_notify_update_ready', function (data) {
    app.JSNotifyCppFunc('test_update_notice', data);
  });
</script></body></html>)";

class LauncherUpdateHandoverTest : public LauncherFixture {
 protected:
  void SetUp() override {
    LauncherFixture::SetUp();
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    // The launcher's own per-user folder: HOME is dir_/home.
    update_state::SetFolderForTesting(dir_.File("home/.local/state/DovuVuzi/update/"));
    // The plug-in answers every message with the same one.
    dir_.Write("plugin_control.txt", "reply=echo\n");
  }
  void TearDown() override { update_state::SetFolderForTesting(""); }

  std::unique_ptr<Launcher> Run(const std::string& name) {
    const std::string pid_file = dir_.File(name + ".pid");
    auto launcher = std::make_unique<Launcher>(
        std::vector<std::string>{Install("DovuVuzi")},
        jrn::test::LauncherEnvironment(
            dir_, {"JRN_UPDATE_RECORD=" + dir_.File("update.txt"), "JRN_UPDATE_AWAIT_EXIT=1",
                   "JRN_UPDATE_LAUNCHER_PID_FILE=" + pid_file,
                   "VORNUI_SAMPLE_RECORD=" + dir_.File("plugin.txt"),
                   "VORNUI_SAMPLE_CONTROL=" + dir_.File("plugin_control.txt")}),
        dir_.File(name + ".stderr.txt"));
    // Long before any hand-over: the launcher checks, then starts an engine.
    std::ofstream(pid_file) << launcher->pid();
    return launcher;
  }

  // The double's record once it has seen the launcher end (or given up).
  std::string UpdaterRecord() {
    std::string record;
    WaitFor([&] {
      record = jrn::test::ReadFileBytes(dir_.File("update.txt"));
      return Contains(record, "launcher_exited=");
    }, 40000);
    return record;
  }

  // From the double's side: nothing of the launcher ran beside it, the
  // claim was free, the launcher ended after it, and it got the build.
  void ExpectCleanHandOver(const std::string& record, const Launcher& launcher,
                           const std::string& version) {
    for (const std::string& line :
         {"launcher_pid=" + std::to_string(launcher.pid()), std::string("instance_free=1"),
          std::string("launcher_processes=0"), std::string("launcher_exited=1"),
          std::string("own_session=1"), "arg8=-newver:" + version,
          std::string("arg9=-downloadurl:") + kDownload, std::string("arg10=-md5:") + kMd5})
      EXPECT_TRUE(Contains("\n" + record, "\n" + line + "\n")) << line << "\n" << record;
    EXPECT_EQ(update_state::ReadStartRecord().state, update_state::StartRecord::kNone);
  }

  void AnnounceUpdate(const std::string& version, int delay_ms = 0) {
    Reply reply = Reply::UpdateAnswer(version, kDownload, kMd5);
    if (delay_ms) {
      reply.fault = Fault::kDelay;
      reply.delay_ms = delay_ms;
    }
    server_.SetUpdateReply(reply);
  }

  // A start record left by a launcher that died before its window.
  void LeaveUnfinishedStart() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    update_state::Folder();  // made private, as the launcher makes it
    std::ofstream(dir_.File("home/.local/state/DovuVuzi/update/start"))
        << "state=pending\npid=" << child << "\nversion=1.0.0.1\n";
    ASSERT_TRUE(update_state::PreviousStartUnfinished());
  }
};

// The answer comes while the engine warmed ahead runs: it goes, with its
// processes, before the updater starts, and the claim is free by then.
TEST_F(LauncherUpdateHandoverTest, BeforeTheWindowLeavesNoEngineProcessAndNoClaim) {
  AnnounceUpdate(kNewer, 700);
  auto launcher = Run("handover");
  ASSERT_EQ(launcher->Wait(60000), 0) << launcher->Stderr();
  const std::string said = launcher->Stderr();
  EXPECT_FALSE(Contains(said, "main window shown")) << said;
  EXPECT_TRUE(InOrder(said, {"Engine started ahead of the checks", "Engine processes gone",
                             "Handing over to the updater", "Start Update.exe"}))
      << said;
  ExpectCleanHandOver(UpdaterRecord(), *launcher, kNewer);
}

// A start that crashed or hung before its window: the next one asks for
// the update before its engine, past the start-up's budget, and hands over
// without ever starting the engine; with no update it starts as usual.
TEST_F(LauncherUpdateHandoverTest, AnUnfinishedStartAsksForTheUpdateBeforeTheEngine) {
  LeaveUnfinishedStart();
  AnnounceUpdate(kNewer, 2500);
  auto launcher = Run("after-crash");
  ASSERT_EQ(launcher->Wait(60000), 0) << launcher->Stderr();
  std::string said = launcher->Stderr();
  EXPECT_TRUE(InOrder(said, {"Waiting for the update answer before the engine starts: the "
                             "previous start did not reach its window",
                             "Update answer before the engine: update", "Start Update.exe"}))
      << said;
  EXPECT_FALSE(Contains(said, "Engine started ahead")) << said;
  ExpectCleanHandOver(UpdaterRecord(), *launcher, kNewer);

  fs::remove(dir_.File("update.txt"));
  LeaveUnfinishedStart();
  server_.SetUpdateReply(Reply{200, R"({"code":0,"data":{"version":"1.0.0.1"}})", {},
                               Fault::kDelay, 2500});
  auto next = Run("no-update");
  ASSERT_TRUE(PassesItsChecks(*next)) << next->Stderr();
  ASSERT_TRUE(WaitFor([&] { return next->Said("main window shown"); }, 60000)) << next->Stderr();
  said = next->Stderr();
  EXPECT_TRUE(InOrder(said, {"Waiting for the update answer before the engine starts",
                             "Update answer before the engine: none",
                             "Engine started ahead of the checks", "main window shown"}))
      << said;
  EXPECT_TRUE(WaitFor([&] {
    return update_state::ReadStartRecord().state == update_state::StartRecord::kStarted;
  }, 10000));
  EXPECT_EQ(update_state::ReadStartRecord().pid, next->pid());
  EXPECT_TRUE(PostExit());
  EXPECT_EQ(next->Wait(60000), 0) << next->Stderr();
  EXPECT_FALSE(fs::exists(dir_.File("update.txt")));
}

// A version put off after a failed install starts the launcher as usual;
// a newer announcement hands over.
TEST_F(LauncherUpdateHandoverTest, ADeferredVersionStartsTheLauncherANewerOneHandsOver) {
  update_state::Defer(kNewer);
  AnnounceUpdate(kNewer);
  auto launcher = Run("deferred");
  ASSERT_TRUE(WaitFor([&] { return launcher->Said("main window shown"); }, 60000))
      << launcher->Stderr();
  EXPECT_TRUE(InOrder(launcher->Stderr(), {"update to 1.0.0.9 put off until 20",
                                           "main window shown"}))
      << launcher->Stderr();
  EXPECT_TRUE(PostExit());
  ASSERT_EQ(launcher->Wait(60000), 0) << launcher->Stderr();
  EXPECT_FALSE(fs::exists(dir_.File("update.txt")));

  AnnounceUpdate("1.0.0.10");
  auto next = Run("newer");
  ASSERT_EQ(next->Wait(60000), 0) << next->Stderr();
  EXPECT_FALSE(next->Said("put off")) << next->Stderr();
  ExpectCleanHandOver(UpdaterRecord(), *next, "1.0.0.10");
}

// Found once the window is up: no updater during the session; the page
// hears of it and asks for the install, the window closes through the
// usual exit order, then the engine goes, the claim is given up and the
// updater starts. The record stays for the next start, which installs.
TEST_F(LauncherUpdateHandoverTest, ALateUpdateIsInstalledWhenThePageAsksAndAtTheNextStart) {
  server_.Handle("/index.html", [](const jrn::standins::RequestRecord&) {
    return Reply{200, kInstallingPage, {{"Content-Type", "text/html; charset=utf-8"}}};
  });
  AnnounceUpdate(kNewer);
  server_.HoldRequests(
      [](const jrn::standins::RequestRecord& r) { return r.path == kUpdatePath; });
  auto launcher = Run("late");
  ASSERT_TRUE(WaitFor([&] { return launcher->Said("main window shown"); }, 60000))
      << launcher->Stderr();
  server_.ReleaseHeld();
  ASSERT_EQ(launcher->Wait(60000), 0) << launcher->Stderr();
  const std::string said = launcher->Stderr();
  EXPECT_TRUE(InOrder(said, {"main window shown", "Late update answer: 1.0.0.9 waits for the next start",
                             "business=cpp2js_notify_update_ready ret: 1",
                             "business_name=install_update", "ExitApplication done",
                             "Engine processes gone", "Start Update.exe"}))
      << said;
  EXPECT_EQ(update_state::WaitingUpdate(), kNewer);
  const std::string plugin = jrn::test::ReadFileBytes(dir_.File("plugin.txt"));
  EXPECT_TRUE(Contains(plugin, "test_update_notice")) << plugin;
  EXPECT_TRUE(Contains(plugin, "1.0.0.9")) << plugin;
  EXPECT_TRUE(InOrder(plugin, {"test_update_notice", "stop"})) << plugin;
  ExpectCleanHandOver(UpdaterRecord(), *launcher, kNewer);

  // The next start knows before its engine, whatever the budget.
  fs::remove(dir_.File("update.txt"));
  AnnounceUpdate(kNewer, 2500);
  auto next = Run("next");
  ASSERT_EQ(next->Wait(60000), 0) << next->Stderr();
  EXPECT_TRUE(InOrder(next->Stderr(),
                      {"Waiting for the update answer before the engine starts: update 1.0.0.9 "
                       "waits for this start",
                       "Start Update.exe"}))
      << next->Stderr();
  EXPECT_FALSE(next->Said("Engine started ahead")) << next->Stderr();
  ExpectCleanHandOver(UpdaterRecord(), *next, kNewer);
}

}  // namespace
