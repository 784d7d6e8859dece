// The launcher starts its engine (and a web process) ahead of the update
// check; the check's decision still comes first for everything the user
// sees. The real program against the stand-in, on the test's X server.
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/support/launcher_install.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros (Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

using jrn::standins::Fault;
using jrn::standins::PlatformServer;
using jrn::standins::Reply;
using jrn::test::Launcher;

// The engine's processes below |root| (pid -> name), from /proc.
std::set<std::pair<int, std::string>> EngineDescendants(int root) {
  std::map<int, std::pair<int, std::string>> all;  // pid -> (parent, name)
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    int parent = 0;
    rest >> state >> parent;
    all[pid] = {parent, stat.substr(open + 1, close - open - 1)};
  }
  if (proc) closedir(proc);
  std::set<std::pair<int, std::string>> found;
  for (const auto& [pid, info] : all) {
    for (int up = info.first; up > 1 && all.count(up); up = all[up].first) {
      if (up != root) continue;
      if (info.second.rfind("WebKit", 0) == 0) found.insert({pid, info.second});
      break;
    }
  }
  return found;
}

bool Alive(const std::pair<int, std::string>& process) {
  std::ifstream in("/proc/" + std::to_string(process.first) + "/comm");
  std::string name;
  std::getline(in, name);
  return in.good() && name == process.second;
}

class LauncherWarmStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "needs the test's X server";
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ASSERT_TRUE(server_.Start(jrn::standins::StandardServerOptions()));
    server_.SetChannelReply(Reply::Json(R"({"status_code":1000,"data":{"is_checking":0}})"));
    jrn::test::LayOutInstallation(dir_, "channel=e2e\n");
    jrn::test::WriteDeployment(dir_, jrn::test::DeploymentIni(server_));
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  Display* display_ = nullptr;
  PlatformServer server_;
  jrn::test::TempDir dir_;
};

// The update service answers slowly (within the start-up's budget), so the
// warmed engine has long been running when the answer names a newer build.
TEST_F(LauncherWarmStartTest, AnUpdateFoundStillEndsTheLauncherBeforeAnyWindow) {
  Reply update = Reply::UpdateAnswer("1.0.0.9", "https://dl.platform.test/b.zip", "ab12");
  update.fault = Fault::kDelay;
  update.delay_ms = 700;
  server_.SetUpdateReply(update);

  Launcher launcher({jrn::test::InstallPath(dir_, "DovuVuzi")},
                    jrn::test::LauncherEnvironment(
                        dir_, {"JRN_UPDATE_RECORD=" + dir_.File("update.txt")}, true),
                    dir_.File("stderr.txt"));
  ASSERT_NE(launcher.pid(), 0);
  bool window_seen = false;
  std::set<std::pair<int, std::string>> engine;
  while (launcher.Running() && launcher.Seconds() < 30) {
    window_seen = window_seen ||
                  jrn::test::FindWindowOfClass(display_, DefaultRootWindow(display_),
                                               jrn::test::kMainWindowClass, 3) != 0;
    for (const auto& process : EngineDescendants(launcher.pid())) engine.insert(process);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(launcher.Wait(5000), 0) << launcher.Stderr();
  const std::string log = launcher.Stderr();

  EXPECT_FALSE(window_seen) << log;
  EXPECT_EQ(log.find("main window shown"), std::string::npos) << log;
  // The engine and its web process ran while the update check waited.
  bool web_process = false;
  for (const auto& process : engine) web_process = web_process || process.second == "WebKitWebProces";
  EXPECT_TRUE(web_process) << log;
  const size_t warmed = log.find("Engine started ahead of the checks");
  const size_t handed = log.find("Start Update.exe");
  ASSERT_NE(warmed, std::string::npos) << log;
  ASSERT_NE(handed, std::string::npos) << log;
  EXPECT_LT(warmed, handed) << log;
  // The updater got the start's arguments.
  for (int i = 0; i < 100 && jrn::test::ReadFileBytes(dir_.File("update.txt")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(jrn::test::ReadFileBytes(dir_.File("update.txt")).find("-ver:1.0.0.1"),
            std::string::npos);
  // Nothing the launcher started stays behind it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (const auto& process : engine) {
    while (Alive(process) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(Alive(process)) << process.second << " " << process.first;
  }
}

}  // namespace
