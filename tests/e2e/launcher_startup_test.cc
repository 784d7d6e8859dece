// The launcher program itself, started as a user would start it from an
// installation folder, against the stand-in of the platform's services.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/instance_lock.h"
#include "platform/os/named_event.h"
#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/support/launcher_install.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using jrn::standins::PlatformServer;
using jrn::standins::Reply;

using jrn::test::Launcher;

class LauncherStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jrn::standins::PlatformServerOptions options = jrn::standins::StandardServerOptions();
    options.httpdns_secret = jrn::standins::kTestSecret;
    ASSERT_TRUE(server_.Start(options));
    server_.SetChannelReply(Reply::Json(R"({"status_code":1000,"data":{"is_checking":0}})"));
    server_.SetUpdateReply(Reply::Json(R"({"code":0,"data":{"version":"1.0.0.1"}})"));

    // The installation, laid out as the installer leaves it.
    jrn::test::LayOutInstallation(dir_, "channel=e2e\n");
    jrn::test::WriteDeployment(dir_, jrn::test::DeploymentIni(server_));
  }

  std::string Install(const std::string& name) const { return jrn::test::InstallPath(dir_, name); }

  void WriteConfig(const std::string& app_lines) const { jrn::test::WriteAppConfig(dir_, app_lines); }

  // Runs the launcher to its end (or kills it after a minute); returns its
  // exit code and leaves its standard error in stderr_.
  int RunLauncher(bool with_display, std::vector<std::string> args = {}) {
    args.insert(args.begin(), Install("DovuVuzi"));
    Launcher launcher(args,
                      jrn::test::LauncherEnvironment(
                          dir_, {"JRN_UPDATE_RECORD=" + dir_.File("update.txt")}, with_display),
                      dir_.File("stderr.txt"));
    if (!launcher.pid()) return -1;
    bool exit_asked = false;
    for (int waited = 0; launcher.Running(); waited += 50) {
      // A launcher that reached its window runs until asked to leave, as
      // the updater and the tray's exit ask.
      if (!exit_asked && launcher.Said("main window shown")) {
        exit_asked = true;
        const std::string post = "XDG_RUNTIME_DIR=" + dir_.File("run") + " " +
                                 jrn::test::BuildFolder() + "/launcher_message 2135 >/dev/null 2>&1";
        if (system(post.c_str()) != 0) exit_asked = false;
      }
      if (waited > 60000) {
        launcher.Kill();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stderr_ = launcher.Stderr();
    const int code = launcher.Wait(0);
    return code < 0 ? -1 : code;
  }

  bool Said(const std::string& text) const { return stderr_.find(text) != std::string::npos; }

  PlatformServer server_;
  jrn::test::TempDir dir_;
  std::string stderr_;
};

TEST_F(LauncherStartupTest, PassesItsChecksAndRunsTheStartUpOrder) {
  ASSERT_EQ(RunLauncher(true), 0) << stderr_;
  EXPECT_TRUE(Said("DovuVuzi Start.")) << stderr_;
  EXPECT_TRUE(Said("SmallScreen: 0, width: 1400,height: 850")) << stderr_;
  EXPECT_TRUE(Said("Initalize Channel: e2e, Version: 1.0.0.1")) << stderr_;
  EXPECT_FALSE(fs::exists(dir_.File("update.txt")));
}

TEST_F(LauncherStartupTest, RefusesABrokenInstallationWithItsMessage) {
  WriteConfig("Description=no channel\n");
  ASSERT_EQ(RunLauncher(false), 0) << stderr_;
  EXPECT_TRUE(Said("渠道配置文件错误，程序即将退出！")) << stderr_;
  EXPECT_FALSE(Said("Initalize Channel")) << stderr_;
}

TEST_F(LauncherStartupTest, LeavesWhileAnotherLauncherRuns) {
  setenv("XDG_RUNTIME_DIR", dir_.File("run").c_str(), 1);
  ASSERT_EQ(jrn::platform::ClaimInstance(u"D3D1278A7268465999967F23C7D2644_DOVUVUZI"),
            jrn::platform::InstanceClaim::kFirst);
  unsetenv("XDG_RUNTIME_DIR");
  ASSERT_EQ(RunLauncher(false, {"-wallpaper"}), 0) << stderr_;
  EXPECT_TRUE(Said("DovuVuzi Start.")) << stderr_;
  EXPECT_FALSE(Said("Initalize Channel")) << stderr_;
}

TEST_F(LauncherStartupTest, HandsOverToTheUpdaterWhenANewerBuildIsOut) {
  server_.SetUpdateReply(Reply::UpdateAnswer("1.0.0.9", "https://dl.platform.test/b.zip", "ab12"));
  ASSERT_EQ(RunLauncher(false), 0) << stderr_;
  EXPECT_FALSE(Said("Initalize Channel")) << stderr_;
  for (int i = 0; i < 100 && jrn::test::ReadFileBytes(dir_.File("update.txt")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string recorded = jrn::test::ReadFileBytes(dir_.File("update.txt"));
  EXPECT_NE(recorded.find("-channel:e2e"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("-ver:1.0.0.1"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("-exename:DovuVuzi"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("cwd=" + Install("").substr(0, Install("").size() - 1)), std::string::npos)
      << recorded;
}

// The raw command line decides: "type=renderer" anywhere, even inside
// another argument, skips the launcher's own checks, while an engine type
// that is neither renderer nor utility runs them first.
TEST_F(LauncherStartupTest, OnlyRendererAndUtilityTypesSkipTheMainChecks) {
  struct Case {
    std::vector<std::string> args;
    bool checks;
  } cases[] = {
      {{"--lang=zh", "--note=a type=renderer b"}, false},
      {{"--type=utility"}, false},
      {{"--type=gpu-process"}, true},
  };
  for (const auto& c : cases) {
    server_.ClearRequests();
    // Without a display every kind ends by itself, after any check it
    // would have made.
    ASSERT_EQ(RunLauncher(false, c.args), 0) << c.args.back() << "\n" << stderr_;
    EXPECT_EQ(Said("DovuVuzi Start."), c.checks) << c.args.back() << "\n" << stderr_;
    EXPECT_EQ(server_.CountRequests("/kemo-common-cloud/anon/autoBuild/get") > 0, c.checks)
        << c.args.back();
  }
}

TEST_F(LauncherStartupTest, TheBrowserFailingToStartStillExitsWithZero) {
  // No display: the engine cannot start.
  ASSERT_EQ(RunLauncher(false), 0) << stderr_;
  EXPECT_TRUE(Said("初始化CEF失败！")) << stderr_;
  EXPECT_FALSE(Said("main window shown")) << stderr_;
}

// At its exit the launcher signals the mini-runner's exit event, only
// when the running mini-runner is the one under a "Game/" folder.
TEST_F(LauncherStartupTest, TheMiniRunnerUnderGameHearsTheExitAndOneElsewhereDoesNot) {
  struct Case {
    std::string folder;
    bool signalled;
  } cases[] = {{"Game", true}, {"Tools", false}};
  for (const auto& c : cases) {
    const std::string program = Install(c.folder + "/minirun");
    fs::create_directories(fs::path(program).parent_path());
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    Launcher minirun({program, "60"}, {}, dir_.File("minirun.stderr.txt"));
    ASSERT_NE(minirun.pid(), 0);
    setenv("XDG_RUNTIME_DIR", dir_.File("run").c_str(), 1);
    auto exit_event = jrn::platform::NamedEventWaiter::Create(u"vornminirun_exit_event");
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(exit_event);

    ASSERT_EQ(RunLauncher(true), 0) << stderr_;
    ASSERT_TRUE(Said("DovuVuzi Exit.")) << stderr_;
    // The launcher has ended: any signal it sent is already queued.
    EXPECT_EQ(exit_event->Wait(c.signalled ? 5000 : 0), c.signalled) << c.folder;
    minirun.Kill();
  }
}

}  // namespace
