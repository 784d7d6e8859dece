// The launcher program itself, started as a user would start it from an
// installation folder, against the stand-in of the platform's services.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/instance_lock.h"
#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using jrn::standins::PlatformServer;
using jrn::standins::Reply;

std::string BuildFolder() { return fs::canonical("/proc/self/exe").parent_path().string(); }

class LauncherStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jrn::standins::PlatformServerOptions options = jrn::standins::StandardServerOptions();
    options.httpdns_secret = jrn::standins::kTestSecret;
    ASSERT_TRUE(server_.Start(options));
    server_.SetChannelReply(Reply::Json(R"({"status_code":1000,"data":{"is_checking":0}})"));
    server_.SetUpdateReply(Reply::Json(R"({"code":0,"data":{"version":"1.0.0.1"}})"));

    // The installation, laid out as the installer leaves it.
    fs::create_directories(Install("Config"));
    for (const char* file : {"DovuVuzi", "Update", "BugReport", "libVornUI.so"})
      fs::copy_file(BuildFolder() + "/" + file, Install(file));
    fs::copy(BuildFolder() + "/engine", Install("engine"), fs::copy_options::recursive);
    WriteConfig("channel=e2e\n");
    dir_.Write("install/Config/ver.ini", "[basic]\nver=1.0.0.1\n");
    dir_.Write("install/Config/deployment.ini", DeploymentIni());
    for (const char* folder : {"run", "xdg", "cache", "home"}) {
      fs::create_directories(dir_.File(folder));
      chmod(dir_.File(folder).c_str(), 0700);
    }
  }

  std::string Install(const std::string& name) const { return dir_.File("install/" + name); }

  void WriteConfig(const std::string& app_lines) const {
    dir_.Write("install/Config/config.ini", "[app]\n" + app_lines);
  }

  std::string DeploymentIni() const {
    const std::string port = std::to_string(server_.https_port());
    std::string hosts, pins;
    for (const char* name : {"api", "user", "common", "store", "product"}) {
      hosts += std::string(hosts.empty() ? "" : ",") + name + ".platform.test:" + port;
      pins += std::string(pins.empty() ? "" : ",") + name + ".platform.test=" +
              jrn::standins::kApiAddress;
    }
    return "[api]\nhosts=" + hosts + "\n[httpdns]\naddresses=" + jrn::standins::kDnsAddress +
           ":" + std::to_string(server_.http_port()) + "\naccount_id=" +
           jrn::standins::kTestAccount + "\nsecret=" + jrn::standins::kTestSecret +
           "\n[web]\nclient_url=https://api.platform.test:" + port +
           "/index.html\n[tls]\nca_file=" + server_.ca_file() + "\n[hosts]\naddresses=" + pins +
           "\n";
  }

  // Runs the launcher to its end (or kills it after a minute); returns its
  // exit code and leaves its standard error in stderr_.
  int RunLauncher(bool with_display, std::vector<std::string> args = {}) {
    std::vector<std::string> env = {
        "XDG_RUNTIME_DIR=" + dir_.File("run"), "XDG_CONFIG_DIRS=" + dir_.File("xdg"),
        "XDG_CONFIG_HOME=" + dir_.File("home"), "XDG_CACHE_HOME=" + dir_.File("cache"),
        "HOME=" + dir_.File("home"), "JRN_UPDATE_RECORD=" + dir_.File("update.txt"),
        "WEBKIT_DISABLE_COMPOSITING_MODE=1", "PATH=/usr/bin:/bin"};
    if (with_display && getenv("DISPLAY")) env.push_back(std::string("DISPLAY=") + getenv("DISPLAY"));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), Install("DovuVuzi"));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, dir_.File("stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    bool exit_asked = false;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 50) {
      // A launcher that reached its window runs until asked to leave, as
      // the updater and the tray's exit ask.
      if (!exit_asked && jrn::test::ReadFileBytes(dir_.File("stderr.txt")).find(
                             "main window shown") != std::string::npos) {
        exit_asked = true;
        const std::string post = "XDG_RUNTIME_DIR=" + dir_.File("run") + " " + BuildFolder() +
                                 "/launcher_message 2135 >/dev/null 2>&1";
        if (system(post.c_str()) != 0) exit_asked = false;
      }
      if (waited > 60000) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stderr_ = jrn::test::ReadFileBytes(dir_.File("stderr.txt"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

}  // namespace
