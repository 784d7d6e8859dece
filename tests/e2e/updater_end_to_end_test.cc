// The real updater with the real launcher, in a folder the user owns: the
// stand-in announces the next build (this build's folder archived with a
// higher version, signed with the stand-in's test key), the launcher hands
// over, the updater shows its window, installs and starts the new version.
// A failed check leaves the installation as it was and starts the current
// version on the user's word; an updater killed halfway leaves a launcher
// that starts and does not hand over again.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "Common/Utils/UpdateState.h"
#include "platform/os/process_list.h"
#include "tests/e2e/launcher_fixture.h"
#include "tests/e2e/screen_state.h"

namespace {

using namespace e2e;

constexpr char kOld[] = "1.0.0.1";
constexpr char kNew[] = "1.0.0.2";
constexpr char kPackage[] = "next.tar.gz";
constexpr char kUpdateWindowClass[] = "DovuVuziUpdateWindow";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class UpdaterEndToEndTest : public LauncherFixture {
 protected:
  void SetUp() override {
    LauncherFixture::SetUp();
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    // The real updater in place of the double the layout brings.
    fs::copy_file(BuildFolder() + "/Update", Install("Update"),
                  fs::copy_options::overwrite_existing);
    update_state::SetFolderForTesting(dir_.File("home/.local/state/DovuVuzi/update/"));
    fs::create_directories(dir_.File("updates"));
    const std::string archive = dir_.File(std::string("updates/") + kPackage);
    const std::string command = std::string(JRN_UPDATE_PACKAGE_TOOLS) +
                                "/make-update-archive.sh --version-tool '" + JRN_VERSION_TOOL + "' '" +
                                dir_.File("install") + "' " + kNew +
                                " '" + archive + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    server_.ServeUpdateFiles(dir_.File("updates"));
    jrn::test::DeploymentOptions options;
    options.product_display_name = kNeutralTitle;
    options.update_signing_key = server_.UpdateSigningPublicKeyHex();
    jrn::test::WriteDeployment(dir_, jrn::test::DeploymentIni(server_, options));
  }

  void TearDown() override {
    // The launchers the updater started are nobody's children here.
    const std::string root = dir_.File("");
    for (const auto& process : jrn::platform::ListProcesses()) {
      const std::string image = jrn::platform::ProcessImagePath(process.pid);
      if (!image.empty() && image.rfind(root, 0) == 0) jrn::platform::KillProcess(process.pid);
    }
    update_state::SetFolderForTesting("");
  }

  std::string InstalledVersion() const {
    return jrn::test::ReadFileBytes(Install("Config/ver.ini"));
  }
  std::string UpdaterLog() const { return jrn::test::ReadFileBytes(Install("Update_log01.txt")); }

  // Until a launcher of |version| has shown its window; its pid, or 0.
  long WaitForStartedLauncher(const std::string& version, int timeout_ms = 120000) {
    update_state::StartRecord record;
    WaitFor([&] {
      record = update_state::ReadStartRecord();
      return record.state == update_state::StartRecord::kStarted && record.version == version;
    }, timeout_ms);
    return record.state == update_state::StartRecord::kStarted && record.version == version
               ? record.pid
               : 0;
  }

  bool UpdaterSaid(const std::string& text, int timeout_ms = 120000) {
    return WaitFor([&] { return Contains(UpdaterLog(), text); }, timeout_ms);
  }

  // The updater's window while it is up; a zero rectangle when it is not.
  ScreenRect UpdaterWindow(ScreenState& screen) {
    const XWindow window = screen.FindByClass(kUpdateWindowClass);
    return window && screen.Viewable(window) ? screen.Rect(window) : ScreenRect{};
  }
};

TEST_F(UpdaterEndToEndTest, TheNextBuildIsDownloadedCheckedSwitchedInAndStarted) {
  ASSERT_TRUE(server_.AnnounceUpdateFile(kNew, "api.platform.test", kPackage));
  dir_.Write("install/Update.ini", "[Update]\ntest=2\n");
  // A key of the installation's own that no launcher writes back.
  jrn::test::WriteAppConfig(dir_, "channel=e2e\nupdate=e2e-updates\n");
  dir_.Write("install/DovuVuzi_log03.txt", "an old log line\n");
  auto launcher = Start("old");
  ScreenState screen;
  ASSERT_TRUE(screen.connected());
  bool window_seen = false;
  long started = 0;
  WaitFor([&] {
    window_seen = window_seen || UpdaterWindow(screen).width > 0;
    started = update_state::ReadStartRecord().version == kNew
                  ? WaitForStartedLauncher(kNew, 1)
                  : 0;
    return started != 0;
  }, 120000);
  ASSERT_NE(started, 0) << UpdaterLog() << launcher->Stderr();
  EXPECT_EQ(launcher->Wait(5000), 0);
  EXPECT_TRUE(window_seen);
  ASSERT_TRUE(UpdaterSaid("Update Exit: 0")) << UpdaterLog();
  EXPECT_TRUE(Contains(InstalledVersion(), std::string("ver=") + kNew));
  // The installation's own settings and the user's files came along.
  const std::string config = jrn::test::ReadFileBytes(Install("Config/config.ini"));
  EXPECT_TRUE(Contains(config, "update=e2e-updates")) << config;
  EXPECT_TRUE(Contains(jrn::test::ReadFileBytes(Install("Config/deployment.ini")),
                       server_.UpdateSigningPublicKeyHex()));
  EXPECT_EQ(jrn::test::ReadFileBytes(Install("DovuVuzi_log03.txt")), "an old log line\n");
  EXPECT_TRUE(fs::exists(Install("Update.ini")));
  // The way back goes once the new version runs; nothing is put off.
  EXPECT_FALSE(fs::exists(dir_.File("install.old")));
  EXPECT_FALSE(update_state::IsDeferred(kNew));
  const std::string log = UpdaterLog();
  for (const char* step : {"Update: downloading", "Update: verifying", "Update: installing",
                           "Update: starting the new version", "Update: done"})
    EXPECT_TRUE(Contains(log, step)) << step << "\n" << log;
}

TEST_F(UpdaterEndToEndTest, AFailedCheckInstallsNothingAndStartsTheCurrentVersionWhenAsked) {
  // The announcement names a digest the package does not have.
  server_.SetUpdateReply(Reply::UpdateAnswer(
      kNew, server_.UpdateFileUrl("api.platform.test", kPackage),
      "00000000000000000000000000000000"));
  auto launcher = Start("old");
  ASSERT_TRUE(UpdaterSaid("Update failed:")) << UpdaterLog();
  EXPECT_EQ(launcher->Wait(5000), 0);
  ScreenState screen;
  ScreenRect window;
  ASSERT_TRUE(WaitFor([&] { return (window = UpdaterWindow(screen)).width > 0; }, 30000));
  // "Start the current version": right-most while Cancel is hidden.
  ASSERT_TRUE(ClickAt(window.x + window.width - 124, window.y + window.height - 34));
  ASSERT_NE(WaitForStartedLauncher(kOld), 0) << UpdaterLog();
  EXPECT_TRUE(Contains(UpdaterLog(), "MD5")) << UpdaterLog();
  EXPECT_TRUE(Contains(InstalledVersion(), std::string("ver=") + kOld));
  EXPECT_TRUE(update_state::IsDeferred(kNew));
  EXPECT_FALSE(fs::exists(dir_.File("install.old")));
  EXPECT_FALSE(fs::exists(dir_.File(std::string("install.new-") + kNew)));
}

TEST_F(UpdaterEndToEndTest, CancelWhileDownloadingStartsTheCurrentVersion) {
  jrn::standins::UpdateFileFault fault;
  fault.fault = Fault::kStallAfter;
  fault.bytes = 4096;
  server_.SetUpdateFileFault(fault);
  ASSERT_TRUE(server_.AnnounceUpdateFile(kNew, "api.platform.test", kPackage));
  auto launcher = Start("old");
  ASSERT_TRUE(UpdaterSaid("Update: downloading")) << UpdaterLog();
  ScreenState screen;
  ScreenRect window;
  ASSERT_TRUE(WaitFor([&] { return (window = UpdaterWindow(screen)).width > 0; }, 30000));
  // Cancel: the right-most button while downloading.
  ASSERT_TRUE(ClickAt(window.x + window.width - 69, window.y + window.height - 34));
  ASSERT_NE(WaitForStartedLauncher(kOld), 0) << UpdaterLog();
  EXPECT_TRUE(Contains(UpdaterLog(), "Update: cancelled")) << UpdaterLog();
  EXPECT_TRUE(Contains(InstalledVersion(), std::string("ver=") + kOld));
  EXPECT_TRUE(update_state::IsDeferred(kNew));
  // Nothing of the download is kept.
  EXPECT_FALSE(fs::exists(dir_.File("home/.local/state/DovuVuzi/update/download/package.tar.gz")));
}

// Killed while downloading (the stand-in stalls mid-file) or while the new
// version comes up: the next start has a launcher, and it does not hand
// over again for the same version.
TEST_F(UpdaterEndToEndTest, AnUpdaterKilledHalfwayLeavesALauncherThatStarts) {
  struct Case {
    const char* kill_at;  // the updater's log line
    bool stall;
  } cases[] = {{"Update: downloading", true}, {"Update: starting the new version", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kill_at);
    update_state::ClearDeferral();
    update_state::ClearStartRecord();
    fs::remove(Install("Update_log01.txt"));
    jrn::standins::UpdateFileFault fault;
    if (c.stall) {
      fault.fault = Fault::kStallAfter;
      fault.bytes = 4096;
    }
    server_.SetUpdateFileFault(fault);
    ASSERT_TRUE(server_.AnnounceUpdateFile(kNew, "api.platform.test", kPackage));
    auto launcher = Start(std::string("old-") + (c.stall ? "stall" : "start"));
    ASSERT_TRUE(UpdaterSaid(c.kill_at)) << UpdaterLog() << launcher->Stderr();
    // The updater leads a session of its own: find it by its program.
    for (const auto& process : jrn::platform::ListProcesses()) {
      const std::string image = jrn::platform::ProcessImagePath(process.pid);
      if (image.size() > 7 && image.compare(image.size() - 7, 7, "/Update") == 0 &&
          image.rfind(dir_.File(""), 0) == 0)
        jrn::platform::KillProcess(process.pid);
    }
    server_.SetUpdateFileFault({});
    // Whatever was starting is ended too, as a power cut would.
    TearDown();
    update_state::SetFolderForTesting(dir_.File("home/.local/state/DovuVuzi/update/"));
    auto next = Start(std::string("next-") + (c.stall ? "stall" : "start"));
    const long pid = WaitForStartedLauncher(c.stall ? kOld : kNew);
    EXPECT_NE(pid, 0) << next->Stderr();
    EXPECT_TRUE(next->Said("put off") || !c.stall) << next->Stderr();
    EXPECT_FALSE(next->Said("Start Update.exe")) << next->Stderr();
    next->Kill();
    TearDown();
    update_state::SetFolderForTesting(dir_.File("home/.local/state/DovuVuzi/update/"));
  }
}

}  // namespace
