// Real launchers from an installation folder laid out in a temp folder,
// against the stand-in of the platform's services: the installation, the
// processes and what the X server shows of them. For the e2e tests.
#ifndef TESTS_E2E_LAUNCHER_FIXTURE_H_
#define TESTS_E2E_LAUNCHER_FIXTURE_H_

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kit/class_socket.h"
#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros (Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {

namespace fs = std::filesystem;
using jrn::standins::Fault;
using jrn::standins::PlatformServer;
using jrn::standins::Reply;
using Clock = std::chrono::steady_clock;

constexpr char kUpdatePath[] = "/kemo-common-cloud/anon/autoBuild/get";
constexpr char kChannelPath[] = "/api/getChannelConfig";
constexpr char kPassedChecks[] = "Initalize Channel: e2e";
// The window title while the channel counts as in review.
constexpr char kNeutralTitle[] = "NeutralTitle";

inline std::string BuildFolder() { return fs::canonical("/proc/self/exe").parent_path().string(); }

inline bool WaitFor(const std::function<bool()>& condition, int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return condition();
}

// The launcher's main window as the X server sees it (class
// "DlgMainBA9C3BC0_DOVUVUZI"); 0 when there is none.
inline Window FindMainWindow(Display* display, Window window, int depth) {
  XClassHint hint = {};
  if (XGetClassHint(display, window, &hint)) {
    const bool match = hint.res_class && std::string(hint.res_class) == "DlgMainBA9C3BC0_DOVUVUZI";
    if (hint.res_class) XFree(hint.res_class);
    if (hint.res_name) XFree(hint.res_name);
    if (match) return window;
  }
  if (depth == 0) return 0;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = FindMainWindow(display, children[i], depth - 1);
  if (children) XFree(children);
  return found;
}

inline bool Viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return window && XGetWindowAttributes(display, window, &attributes) &&
         attributes.map_state == IsViewable;
}

// What a window manager's close button sends.
inline void SendClose(Display* display, Window window) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// One launcher process; killed when the object goes if still running.
class Launcher {
 public:
  Launcher(std::vector<std::string> argv, std::vector<std::string> env, std::string stderr_file,
           bool closed_stderr = false)
      : stderr_file_(std::move(stderr_file)) {
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_ends[2] = {-1, -1};
    if (closed_stderr && pipe(pipe_ends) == 0) {
      close(pipe_ends[0]);
      posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 2, stderr_file_.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_ends[1] >= 0) close(pipe_ends[1]);
    started_ = Clock::now();
  }
  ~Launcher() {
    if (Running()) {
      kill(pid_, SIGKILL);
      Wait(10000);
    }
  }

  pid_t pid() const { return pid_; }
  double Seconds() const {
    return std::chrono::duration<double>(Clock::now() - started_).count();
  }
  bool Running() {
    if (!pid_ || exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = status;
    }
    return !exited_;
  }
  // Exit code, -signal when a signal ended it, or -1000 while it runs.
  int Wait(int timeout_ms) {
    WaitFor([this] { return !Running(); }, timeout_ms);
    if (!exited_) return -1000;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -WTERMSIG(status_);
  }
  std::string Stderr() const { return jrn::test::ReadFileBytes(stderr_file_); }
  bool Said(const std::string& text) const { return Stderr().find(text) != std::string::npos; }

 private:
  std::string stderr_file_;
  pid_t pid_ = 0;
  bool exited_ = false;
  int status_ = 0;
  Clock::time_point started_;
};

class LauncherFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    jrn::standins::PlatformServerOptions options = jrn::standins::StandardServerOptions();
    ASSERT_TRUE(server_.Start(options));
    server_.SetChannelReply(Reply::Json(R"({"status_code":1000,"data":{"is_checking":0}})"));
    server_.SetUpdateReply(Reply::Json(R"({"code":0,"data":{"version":"1.0.0.1"}})"));
    fs::create_directories(Install("Config"));
    for (const char* file : {"DovuVuzi", "Update", "BugReport", "libVornUI.so"})
      fs::copy_file(BuildFolder() + "/" + file, Install(file));
    fs::copy(BuildFolder() + "/engine", Install("engine"), fs::copy_options::recursive);
    dir_.Write("install/Config/config.ini", "[app]\nchannel=e2e\n");
    dir_.Write("install/Config/ver.ini", "[basic]\nver=1.0.0.1\n");
    dir_.Write("install/Config/deployment.ini", DeploymentIni());
    for (const char* folder : {"run", "xdg", "cache", "home"}) {
      fs::create_directories(dir_.File(folder));
      chmod(dir_.File(folder).c_str(), 0700);
    }
  }

  std::string Install(const std::string& name) const { return dir_.File("install/" + name); }

  // Every host of the platform (API hosts, web client, HttpDNS) pinned to
  // the stand-in, or to its address that never completes a connection.
  std::string DeploymentIni(bool blackholed = false) const {
    const std::string port = std::to_string(server_.https_port());
    const std::string address =
        blackholed ? jrn::standins::kBlackholeAddress : jrn::standins::kApiAddress;
    const std::string dns = blackholed ? jrn::standins::kBlackholeAddress : jrn::standins::kDnsAddress;
    std::string hosts, pins;
    for (const char* name : {"api", "user", "common", "store", "product"}) {
      hosts += std::string(hosts.empty() ? "" : ",") + name + ".platform.test:" + port;
      pins += std::string(pins.empty() ? "" : ",") + name + ".platform.test=" + address;
    }
    return "[api]\nhosts=" + hosts + "\n[httpdns]\naddresses=" + dns + ":" +
           std::to_string(server_.http_port()) + "\naccount_id=" + jrn::standins::kTestAccount +
           "\nsecret=" + jrn::standins::kTestSecret +
           "\n[web]\nclient_url=https://api.platform.test:" + port +
           "/index.html\nproduct_display_name=" + kNeutralTitle + "\n[tls]\nca_file=" +
           server_.ca_file() + "\n[hosts]\naddresses=" + pins + "\n";
  }

  // The updater's way of ending the running launcher (message 2135).
  bool PostExit() const {
    const char* old = getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    setenv("XDG_RUNTIME_DIR", dir_.File("run").c_str(), 1);
    const bool posted = jrn::kit::PostMessageToClass(u"DlgMainBA9C3BC0_DOVUVUZI", 2135, 0, 0);
    if (old) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
    return posted;
  }

  std::unique_ptr<Launcher> Start(const std::string& name, std::vector<std::string> args = {},
                                  bool closed_stderr = false) {
    std::vector<std::string> env = {
        "XDG_RUNTIME_DIR=" + dir_.File("run"), "XDG_CONFIG_DIRS=" + dir_.File("xdg"),
        "XDG_CONFIG_HOME=" + dir_.File("home"), "XDG_CACHE_HOME=" + dir_.File("cache"),
        "HOME=" + dir_.File("home"), "JRN_UPDATE_RECORD=" + dir_.File("update.txt"),
        "WEBKIT_DISABLE_COMPOSITING_MODE=1", "PATH=/usr/bin:/bin"};
    if (getenv("DISPLAY")) env.push_back(std::string("DISPLAY=") + getenv("DISPLAY"));
    args.insert(args.begin(), Install("DovuVuzi"));
    return std::make_unique<Launcher>(args, env, dir_.File(name + ".stderr.txt"), closed_stderr);
  }

  // Until |launcher| has passed its checks (it goes on running once the
  // main window exists, or ends with 0 without one).
  static bool PassesItsChecks(Launcher& launcher) {
    return WaitFor([&] { return launcher.Said(kPassedChecks) || !launcher.Running(); }, 60000) &&
           launcher.Said(kPassedChecks);
  }

  PlatformServer server_;
  jrn::test::TempDir dir_;
};

}  // namespace e2e

#endif  // TESTS_E2E_LAUNCHER_FIXTURE_H_
