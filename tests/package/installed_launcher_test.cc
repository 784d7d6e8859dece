// The launcher as the package installs it (scripts/package-test.sh installs
// the .deb first): started from its desktop entry under Xvfb, and on a
// headless Wayland compositor with and without XWayland, against the
// loopback stand-in of the platform's services. The stand-in's deployment
// reaches the installed launcher through the system-wide deployment file.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/support/child_process.h"
#include "tests/support/display_access.h"
#include "tests/support/launcher_install.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using jrn::standins::PlatformServer;
using jrn::standins::Reply;
using Clock = std::chrono::steady_clock;

constexpr char kProgram[] = JRN_INSTALLED_PROGRAM;
constexpr char kDesktopEntry[] = JRN_INSTALLED_DESKTOP_ENTRY;
constexpr char kAppId[] = JRN_APP_ID;
constexpr char kProgramDir[] = JRN_INSTALLED_PROGRAM_DIR;
constexpr unsigned kExitMessage = 2135;

// Polls |done| until it holds or |seconds| pass.
bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// stdout of a test tool run through the shell (fixed command lines only).
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof(buf), pipe)) out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

struct Child {
  pid_t pid = -1;
  // Exit code once ended; -1 while running or after a signal.
  int Wait(int seconds) {
    int status = 0;
    bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    if (!ended) {
      jrn::test::KillGroup(pid);
      waitpid(pid, &status, 0);
      pid = -1;
      return -1;
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool Running() const { return pid > 0 && kill(pid, 0) == 0; }
  void Stop() {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    if (Wait(10) == -1 && pid > 0) jrn::test::KillGroup(pid);
  }
};

// A desktop user is not root: run as root (CI), the programs under test
// run as "nobody", so the installed folder is read-only to them as it is
// to a user.
constexpr uid_t kUserId = 65534;

bool RunsAsRoot() { return geteuid() == 0; }

std::vector<std::string> AsUser(std::vector<std::string> argv) {
  if (!RunsAsRoot()) return argv;
  std::vector<std::string> wrapped = {"setpriv", "--reuid=" + std::to_string(kUserId),
                                      "--regid=" + std::to_string(kUserId), "--clear-groups",
                                      "--"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// True when nothing listens on the X socket at |path| (a leading '\0'
// names the abstract one).
bool NoServerAt(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t length = std::min(path.size(), sizeof(address.sun_path));
  std::copy_n(path.data(), length, address.sun_path);
  const int result = connect(fd, reinterpret_cast<sockaddr*>(&address),
                             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length));
  const bool refused = result != 0 && errno == ECONNREFUSED;
  close(fd);
  return refused;
}

// XWayland takes the first display with no lock file and replaces its
// socket, as weston does for a socket left by a killed server. Run as the
// user, weston cannot remove one root left in the sticky /tmp/.X11-unix
// (machines come with such), so root clears those first: sockets with no
// lock file and no server on either name.
void RemoveStaleXSockets() {
  if (!RunsAsRoot()) return;
  for (int n = 0; n < 64; ++n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (!fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
    if (NoServerAt(socket) && NoServerAt(std::string(1, '\0') + socket)) unlink(socket.c_str());
  }
}

Child Spawn(std::vector<std::string> argv, std::vector<std::string> env,
            const std::string& output_file) {
  // Its own process group, gone with the test: nothing of a failed case
  // keeps running or holds CTest's output.
  const int output = open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  jrn::test::ChildStreams streams;
  streams.out = streams.err = output;
  Child child;
  child.pid = jrn::test::SpawnInOwnGroup(argv, env, streams);
  if (child.pid == 0) child.pid = -1;
  if (output >= 0) close(output);
  return child;
}

// Processes whose image is the installed |program|.
std::vector<pid_t> InstalledLaunchers(const std::string& program = kProgram) {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (!proc) return pids;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::string(entry->d_name) + "/exe", ec);
    if (!ec && exe == program) pids.push_back(pid);
  }
  closedir(proc);
  return pids;
}

// The Exec line of the installed desktop entry as an argument vector,
// without its field codes.
std::vector<std::string> DesktopEntryExec() {
  std::ifstream in(kDesktopEntry);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Exec=", 0) != 0) continue;
    std::vector<std::string> argv;
    std::istringstream words(line.substr(5));
    std::string word;
    while (words >> word) {
      if (word.size() == 2 && word[0] == '%') continue;
      argv.push_back(word);
    }
    return argv;
  }
  return {};
}

class InstalledLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kProgram)) {
      if (std::getenv("JRN_REQUIRE_PACKAGE"))
        FAIL() << kProgram << " is not installed";
      GTEST_SKIP() << "the package is not installed (scripts/package-test.sh installs it)";
    }
    ASSERT_TRUE(InstalledLaunchers().empty()) << "an installed launcher is already running";
    jrn::standins::PlatformServerOptions options = jrn::standins::StandardServerOptions();
    options.httpdns_secret = jrn::standins::kTestSecret;
    // The web client: it asks the launcher for a business the plug-in
    // answers, through the installed web-process extension's bridge.
    options.static_dir = dir_.Write("web/index.html", R"(<!DOCTYPE html>
<html><body>package test<script>
  window.KemoApp.JSNotifyCppFunc('package_probe', 'installed');
</script></body></html>)");
    options.static_dir.resize(options.static_dir.rfind('/'));
    ASSERT_TRUE(server_.Start(options));
    server_.SetChannelReply(Reply::Json(R"({"status_code":1000,"data":{"is_checking":0}})"));
    server_.SetUpdateReply(Reply::Json(R"({"code":0,"data":{"version":"1.0.0.1"}})"));
    // The system-wide deployment file, in a private first $XDG_CONFIG_DIRS
    // entry rather than the machine's /etc/xdg.
    dir_.Write("xdg/DovuVuzi/deployment.ini", DeploymentIni());
    fs::copy_file(server_.ca_file(), dir_.File("xdg/DovuVuzi/ca.pem"));
    for (const char* folder : {"run", "home", "cache", "data"}) {
      fs::create_directories(dir_.File(folder));
      chmod(dir_.File(folder).c_str(), 0700);
    }
    if (RunsAsRoot()) {
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_.path()))
        ASSERT_EQ(lchown(entry.path().c_str(), kUserId, kUserId), 0) << entry.path();
      ASSERT_EQ(chown(dir_.path().c_str(), kUserId, kUserId), 0);
    }
  }

  void TearDown() override {
    // Nothing of a failed case may keep running into the next one.
    for (pid_t pid : InstalledLaunchers()) kill(pid, SIGKILL);
    for (pid_t pid : InstalledLaunchers(std::string(kProgramDir) + "/Update")) kill(pid, SIGKILL);
    weston_.Stop();
  }

  // The web client's hosts are pinned to the stand-in too; the CA sits
  // beside the deployment file.
  std::string DeploymentIni() const {
    jrn::test::DeploymentOptions options;
    options.client_url = "https://api.platform.test:" + std::to_string(server_.https_port());
    options.product_display_name = "Package Test";
    options.ca_file = "ca.pem";
    for (const char* host : {"web.platform.test", "www.platform.test"})
      options.extra_pins.emplace_back(host, jrn::standins::kApiAddress);
    return jrn::test::DeploymentIni(server_, options);
  }

  // A user's session environment, with the display variables given.
  std::vector<std::string> Environment(const std::vector<std::string>& display) const {
    std::vector<std::string> env = {
        "XDG_RUNTIME_DIR=" + dir_.File("run"), "XDG_CONFIG_DIRS=" + dir_.File("xdg"),
        "XDG_CONFIG_HOME=" + dir_.File("home/.config"), "XDG_CACHE_HOME=" + dir_.File("cache"),
        "XDG_DATA_HOME=" + dir_.File("data"), "XDG_DATA_DIRS=/usr/share",
        "HOME=" + dir_.File("home"), "WEBKIT_DISABLE_COMPOSITING_MODE=1",
        "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    env.insert(env.end(), display.begin(), display.end());
    return env;
  }

  // DISPLAY and the server's cookie, in a copy the user can read.
  std::vector<std::string> XvfbDisplay() const {
    const char* display = std::getenv("DISPLAY");
    std::vector<std::string> env = {std::string("DISPLAY=") + (display ? display : "")};
    const std::string authority = jrn::test::DisplayAuthorityFile();
    if (authority.empty()) return env;
    const std::string copy = dir_.File("home/.Xauthority");
    std::error_code ec;
    fs::copy_file(authority, copy, fs::copy_options::overwrite_existing, ec);
    chmod(copy.c_str(), 0600);
    if (RunsAsRoot()) lchown(copy.c_str(), kUserId, kUserId);
    env.push_back("XAUTHORITY=" + copy);
    return env;
  }

  std::string Log() const { return jrn::test::ReadFileBytes(dir_.File("launcher.txt")); }
  bool Said(const std::string& text) const { return Log().find(text) != std::string::npos; }

  // A visible top-level window of |pid| on |display|.
  bool HasVisibleWindow(const std::string& display, pid_t pid) const {
    // As the same user: XWayland lets in only its compositor's user.
    std::string command;
    // The user's copy of the cookie (XvfbDisplay); XWayland asks for none.
    for (const std::string& word :
         AsUser({"env", "DISPLAY=" + display, "XAUTHORITY=" + dir_.File("home/.Xauthority"),
                 "xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}))
      command += word + " ";
    return !Output(command + "2>/dev/null").empty();
  }

  std::string UpdaterLog() const {
    return jrn::test::ReadFileBytes(dir_.File("update.txt")) +
           jrn::test::ReadFileBytes(dir_.File("updater.txt"));
  }

  // Asks the running launcher to exit as its updater does: the updater's
  // double (the package ships no double), run as the same user (the
  // launcher takes messages from no one else), posts the exit message to
  // the main window's class.
  bool PostExit() const {
    const std::string record = dir_.File("update.txt");
    const std::string updater_copy = dir_.File("Update");
    if (!fs::exists(updater_copy)) {
      fs::copy_file(JRN_UPDATE_DOUBLE, updater_copy);
      chmod(updater_copy.c_str(), 0755);
    }
    Child updater = Spawn(AsUser({updater_copy,
                                  "-quitmsgid:" + std::to_string(kExitMessage)}),
                          {"XDG_RUNTIME_DIR=" + dir_.File("run"), "JRN_UPDATE_SEND_EXIT=1",
                           "JRN_UPDATE_RECORD=" + record, "PATH=/usr/bin:/bin"},
                          dir_.File("updater.txt"));
    if (updater.Wait(30) != 0) return false;
    return jrn::test::ReadFileBytes(record).find("exit_posted=1") != std::string::npos;
  }

  // Starts headless weston on a private socket; returns the X display it
  // offers (":N"), "" without XWayland or on failure.
  std::string StartWeston(bool xwayland) {
    std::vector<std::string> argv = {"weston", "--backend=headless-backend.so",
                                     "--socket=" + WaylandSocket(), "--width=1920",
                                     "--height=1080", "--idle-time=0"};
    if (xwayland) {
      argv.push_back("--xwayland");
      RemoveStaleXSockets();
    }
    weston_ = Spawn(AsUser(argv), {"XDG_RUNTIME_DIR=" + dir_.File("run"), "PATH=/usr/bin:/bin",
                           "HOME=" + dir_.File("home")},
                    dir_.File("weston.txt"));
    if (weston_.pid <= 0) return "";
    const std::string socket = dir_.File("run/" + WaylandSocket());
    if (!WaitFor([&] { return fs::exists(socket); }, 30)) return "";
    if (!xwayland) return "";
    std::string display;
    WaitFor([&] {
      const std::string log = jrn::test::ReadFileBytes(dir_.File("weston.txt"));
      const std::string mark = "xserver listening on display ";
      const size_t at = log.find(mark);
      if (at == std::string::npos) return false;
      const size_t end = log.find_first_of("\r\n", at);
      display = log.substr(at + mark.size(), end - at - mark.size());
      return true;
    }, 30);
    return display;
  }

  std::string WaylandSocket() const { return "jrn-wayland-" + std::to_string(getpid()); }

  // Runs the launcher to its main window and asks it to leave; expects
  // both, and exit code 0.
  void ExpectWindowThenCleanExit(Child& launcher, const std::string& display) {
    ASSERT_GT(launcher.pid, 0);
    ASSERT_TRUE(WaitFor([&] { return HasVisibleWindow(display, launcher.pid) || !launcher.Running(); }, 90))
        << Log();
    ASSERT_TRUE(launcher.Running()) << "the launcher ended before its window\n" << Log();
    EXPECT_TRUE(WaitFor([&] { return Said("Initalize Channel: demo, Version: 1.0.0.1"); }, 30))
        << Log();
    // The page reached the launcher through the bridge, and the installed
    // plug-in's echo came back.
    EXPECT_TRUE(WaitFor([&] { return Said("OnJSNotify business_name=package_probe"); }, 60))
        << Log();
    EXPECT_TRUE(WaitFor([&] { return Said("Notify JS, business=package_probe"); }, 30)) << Log();
    ASSERT_TRUE(WaitFor([&] { return PostExit(); }, 30)) << UpdaterLog() << Log();
    EXPECT_EQ(launcher.Wait(60), 0) << Log();
  }

  std::string UserConfigFile() const {
    return dir_.File("home/.config/DovuVuzi/Config/config.ini");
  }

  // The installed folder is root's: the user's log, "Data/", "Tools/" and
  // config.ini write-backs land in the user's XDG folders, none beside the
  // program.
  void ExpectUserDataInXdgFolders() const {
    const std::string state = dir_.File("home/.local/state/DovuVuzi");
    const std::string log = jrn::test::ReadFileBytes(state + "/DovuVuzi_log01.txt");
    EXPECT_NE(log.find("Log is started on"), std::string::npos) << state;
    EXPECT_NE(log.find("Log finished."), std::string::npos) << log;
    EXPECT_TRUE(fs::is_directory(state + "/Data"));
    EXPECT_TRUE(fs::is_directory(state + "/Tools"));
    struct stat info {};
    ASSERT_EQ(stat(state.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    if (RunsAsRoot()) {
      EXPECT_EQ(info.st_uid, kUserId);
    }
    EXPECT_FALSE(fs::exists(std::string(kProgramDir) + "/DovuVuzi_log01.txt"));
    const std::string config = jrn::test::ReadFileBytes(UserConfigFile());
    // A copy of the installed file with the main window's write-backs
    // (the address it settled on, the page's LastModify); its size goes
    // through the same file (the UI tests resize the window).
    EXPECT_NE(config.find("channel="), std::string::npos) << config;
    EXPECT_NE(config.find("main_url=https://"), std::string::npos) << config;
    EXPECT_NE(config.find("LastModify="), std::string::npos) << config;
    const std::string installed =
        jrn::test::ReadFileBytes(std::string(kProgramDir) + "/Config/config.ini");
    EXPECT_EQ(installed.find("main_url="), std::string::npos) << installed;
  }

  PlatformServer server_;
  jrn::test::TempDir dir_;
  Child weston_;
};

TEST_F(InstalledLauncherTest, StartsFromItsDesktopEntryExecLine) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (Xvfb)";
  std::vector<std::string> exec = DesktopEntryExec();
  ASSERT_FALSE(exec.empty()) << kDesktopEntry;
  // The command on the PATH leads to the program in its own folder.
  const std::string command = exec[0][0] == '/' ? exec[0] : "/usr/bin/" + exec[0];
  ASSERT_EQ(fs::canonical(command).string(), kProgram);

  Child launcher = Spawn(AsUser(exec), Environment(XvfbDisplay()), dir_.File("launcher.txt"));
  ExpectWindowThenCleanExit(launcher, std::getenv("DISPLAY"));
  EXPECT_TRUE(Said("DovuVuzi Start.")) << Log();
  ExpectUserDataInXdgFolders();
  // The system-wide deployment file led it to the stand-in.
  EXPECT_GT(server_.CountRequests("/api/getChannelConfig"), 0u) << Log();
}

TEST_F(InstalledLauncherTest, StartsThroughGtkLaunch) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (Xvfb)";
  // gtk-launch finds the entry by its id in $XDG_DATA_DIRS and starts it
  // detached, as a desktop does.
  Child tool = Spawn(AsUser({"gtk-launch", kAppId}), Environment(XvfbDisplay()), dir_.File("launcher.txt"));
  ASSERT_EQ(tool.Wait(30), 0) << Log();
  pid_t pid = -1;
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<pid_t> pids = InstalledLaunchers();
    if (pids.size() == 1) pid = pids[0];
    return pid > 0 && HasVisibleWindow(std::getenv("DISPLAY"), pid);
  }, 90)) << Log();
  ASSERT_TRUE(WaitFor([&] { return PostExit(); }, 30)) << UpdaterLog() << Log();
  EXPECT_TRUE(WaitFor([&] { return InstalledLaunchers().empty(); }, 60)) << Log();
  EXPECT_TRUE(Said("DovuVuzi Start.")) << Log();
}

TEST_F(InstalledLauncherTest, OnWaylandRunsThroughXWayland) {
  const std::string display = StartWeston(true);
  ASSERT_FALSE(display.empty()) << jrn::test::ReadFileBytes(dir_.File("weston.txt"));
  Child launcher = Spawn(AsUser({"/usr/bin/dovuvuzi"}),
                         Environment({"WAYLAND_DISPLAY=" + WaylandSocket(),
                                      "XDG_SESSION_TYPE=wayland", "DISPLAY=" + display}),
                         dir_.File("launcher.txt"));
  ExpectWindowThenCleanExit(launcher, display);
  EXPECT_TRUE(Said("Wayland session: using GTK's X11 backend (XWayland), DISPLAY=" + display))
      << Log();
}

TEST_F(InstalledLauncherTest, OnWaylandWithoutXWaylandSaysSoAndGoesNoFurther) {
  StartWeston(false);
  ASSERT_TRUE(weston_.Running()) << jrn::test::ReadFileBytes(dir_.File("weston.txt"));
  Child launcher = Spawn(AsUser({"/usr/bin/dovuvuzi"}),
                         Environment({"WAYLAND_DISPLAY=" + WaylandSocket(),
                                      "XDG_SESSION_TYPE=wayland"}),
                         dir_.File("launcher.txt"));
  ASSERT_GT(launcher.pid, 0);
  EXPECT_TRUE(WaitFor([&] { return Said("has no X11 display (XWayland)"); }, 30)) << Log();
  // Its box waits on the Wayland display for the user (GTK could not start
  // there: the process would have ended); the launcher itself never started.
  EXPECT_TRUE(launcher.Running()) << Log();
  EXPECT_FALSE(Said("DovuVuzi Start.")) << Log();
  EXPECT_EQ(server_.CountRequests("/"), 0u);
  launcher.Stop();
}

}  // namespace

namespace {

// 1.0.0.1 -> 1.0.0.2: the last part one up.
std::string NextVersion(const std::string& version) {
  const size_t dot = version.rfind('.');
  return version.substr(0, dot + 1) + std::to_string(std::stoi(version.substr(dot + 1)) + 1);
}

// Every file below |root|, as paths relative to it.
std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// The platform announces the next build: the installed launcher hands over
// to the installed updater, which downloads it, checks its digest and
// signature and upgrades the package through the package manager behind
// the polkit prompt (scripts/package-test.sh runs the system bus and polkit
// with a rule that answers for this user, as an administrator would), then
// starts the new version. The user's cookies, settings and logs stay.
TEST_F(InstalledLauncherTest, AnAnnouncedBuildIsInstalledThroughThePackageManagerAndStarts) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (Xvfb)";
  if (!RunsAsRoot()) GTEST_SKIP() << "upgrades the installed package";
  if (!fs::exists("/run/dbus/system_bus_socket")) {
    if (std::getenv("JRN_REQUIRE_PACKAGE")) FAIL() << "no system bus for polkit";
    GTEST_SKIP() << "no system bus for polkit (scripts/package-test.sh starts one)";
  }
  const std::string version = JRN_PROJECT_VERSION;
  const std::string next = NextVersion(version);
  std::string deb = Output(std::string("ls ") + JRN_BUILD_DIR + "/dovuvuzi_*.deb");
  deb = deb.substr(0, deb.find('\n'));
  ASSERT_FALSE(deb.empty());
  fs::create_directories(dir_.File("updates"));
  const std::string make = std::string(JRN_UPDATE_PACKAGE_TOOLS) + "/make-update-deb.sh --version-tool " +
                           JRN_VERSION_TOOL + " " + deb + " " + next + " " +
                           dir_.File("updates/next.deb");
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  server_.ServeUpdateFiles(dir_.File("updates"));
  jrn::test::DeploymentOptions options;
  options.client_url = "https://api.platform.test:" + std::to_string(server_.https_port());
  options.product_display_name = "Package Test";
  options.ca_file = "ca.pem";
  options.update_signing_key = server_.UpdateSigningPublicKeyHex();
  for (const char* host : {"web.platform.test", "www.platform.test"})
    options.extra_pins.emplace_back(host, jrn::standins::kApiAddress);
  dir_.Write("xdg/DovuVuzi/deployment.ini", jrn::test::DeploymentIni(server_, options));

  // A first session leaves the user's data: log, settings, cookies.
  Child first = Spawn(AsUser({kProgram}), Environment(XvfbDisplay()), dir_.File("launcher.txt"));
  ExpectWindowThenCleanExit(first, std::getenv("DISPLAY"));
  std::vector<std::string> before;
  for (const char* root : {"home", "cache", "data"})
    for (const std::string& file : FilesBelow(dir_.File(root))) before.push_back(std::string(root) + "/" + file);
  const std::string first_log =
      jrn::test::ReadFileBytes(dir_.File("home/.local/state/DovuVuzi/DovuVuzi_log01.txt"));
  ASSERT_FALSE(first_log.empty());

  const std::string status_before = Output("dpkg -s dovuvuzi");
  ASSERT_TRUE(server_.AnnounceUpdateFile(next, jrn::standins::kApiHost, "next.deb"));
  Child old = Spawn(AsUser({kProgram}), Environment(XvfbDisplay()), dir_.File("launcher.txt"));
  EXPECT_EQ(old.Wait(90), 0) << Log();
  const std::string updater_log = dir_.File("home/.local/state/DovuVuzi/Update_log01.txt");
  // The updater's end (after the new version's window), or its word that
  // it failed (its window then waits for the user).
  WaitFor([&] {
    const std::string log = jrn::test::ReadFileBytes(updater_log);
    return log.find("Update Exit:") != std::string::npos ||
           log.find("Update: failed") != std::string::npos;
  }, 400);
  const bool started = Said("Initalize Channel: defaultdd, Version: " + next);
  std::string status = Output("dpkg -s dovuvuzi");
  // The upgrade as an administrator sees it, in the test's output.
  std::printf("-- dpkg -s dovuvuzi before:\n%s-- after:\n%s", status_before.c_str(),
              status.c_str());
  const std::string said = jrn::test::ReadFileBytes(updater_log);
  // The next session sees the user's data as it was left.
  std::vector<std::string> missing;
  for (const std::string& file : before)
    if (file.find("/Update_log") == std::string::npos && !fs::exists(dir_.File(file)))
      missing.push_back(file);
  const std::string log_now =
      jrn::test::ReadFileBytes(dir_.File("home/.local/state/DovuVuzi/DovuVuzi_log01.txt"));
  if (started) {
    EXPECT_TRUE(WaitFor([&] { return PostExit(); }, 30)) << UpdaterLog() << Log();
  }
  EXPECT_TRUE(WaitFor([&] { return InstalledLaunchers().empty(); }, 60));
  // This build goes back for the tests after this one.
  EXPECT_EQ(std::system(("dpkg -i " + deb + " >/dev/null").c_str()), 0);

  ASSERT_TRUE(started) << said << Log();
  EXPECT_NE(status.find("Version: " + next + "-1\n"), std::string::npos) << status;
  EXPECT_NE(status.find("Status: install ok installed"), std::string::npos) << status;
  EXPECT_NE(said.find("installation " + std::string(kProgramDir)), std::string::npos) << said;
  EXPECT_NE(said.find("Update: done"), std::string::npos) << said;
  EXPECT_TRUE(missing.empty()) << missing.size() << " files gone, the first " << missing[0];
  EXPECT_EQ(log_now.rfind(first_log.substr(0, 200), 0), 0u) << "the log was started anew";
}
