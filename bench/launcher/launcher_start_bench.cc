// The launcher's start-up, printed:
//   healthy:    the real launcher from an installation folder against the
//               stand-in of the platform's services, spawn to its main
//               window being viewable on the X server
//   blackholed: the same with every service (API hosts, HttpDNS, web
//               client) on an address whose connections never complete
//   bare:       a bare WebKit view in a fresh process, spawn to its first
//               load end of a small local page
// and the launcher's figures as multiples of the bare view's, all in one
// run, interleaved. Needs a display:
//   DISPLAY=:N build/out/launcher_start_bench [runs]
#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_loop.h"
#include "bench/support/bench_window.h"
#include "easy_cef/src/main_context.h"
#include "platform/engine/runtime.h"
#include "platform/kit/class_socket.h"
#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros (Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using jrn::bench::Clock;
using jrn::bench::Median;
using jrn::bench::Ms;
using jrn::standins::PlatformServer;
using jrn::standins::Reply;

constexpr char kWindowClass[] = "DlgMainBA9C3BC0_DOVUVUZI";
constexpr unsigned kExitMessage = 2135;
constexpr char kLoadEndMark[] = "LOAD_END";

std::string BuildFolder() { return fs::canonical("/proc/self/exe").parent_path().string(); }

// --- the bare view (child mode) -------------------------------------------

class LoadEndClient : public jrn::engine::Client {
 public:
  void OnLoadEnd(jrn::engine::BrowserPtr, jrn::engine::FramePtr, int) override { done = true; }
  bool done = false;
};

int RunBareView(int argc, char** argv, const std::string& url) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  auto* context = jrn::easy_cef::MainContext::Get();
  if (!context->ExecuteProcess({argc, argv}, false, "", "", "", "") ||
      !context->Initialize("", "")) {
    return 1;
  }
  auto client = std::make_shared<LoadEndClient>();
  jrn::bench::CreateBareBrowser(jrn::bench::ShowPlainWindow(1400, 850), 1400, 850, client, url);
  if (!jrn::bench::RunLoopUntil([&] { return client->done; }, 60)) return 1;
  std::printf("%s\n", kLoadEndMark);
  std::fflush(stdout);
  _exit(0);  // the figure is taken; the engine's tear-down is not measured
}

// --- the X server ---------------------------------------------------------

bool HasViewableWindow(Display* display, Window window, int depth) {
  XClassHint hint = {};
  if (XGetClassHint(display, window, &hint)) {
    const bool match = (hint.res_class && std::string(hint.res_class) == kWindowClass) ||
                       (hint.res_name && std::string(hint.res_name) == kWindowClass);
    if (hint.res_class) XFree(hint.res_class);
    if (hint.res_name) XFree(hint.res_name);
    XWindowAttributes attributes;
    if (match && XGetWindowAttributes(display, window, &attributes) &&
        attributes.map_state == IsViewable)
      return true;
  }
  if (depth == 0) return false;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i)
    found = HasViewableWindow(display, children[i], depth - 1);
  if (children) XFree(children);
  return found;
}

// --- processes ------------------------------------------------------------

struct Child {
  pid_t pid = 0;
  int out = -1;  // standard output, when asked for
};

Child Spawn(std::vector<std::string> argv, std::vector<std::string> env,
            const std::string& stderr_file, bool pipe_stdout) {
  std::vector<char*> args, envp;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  int out[2] = {-1, -1};
  if (pipe_stdout && pipe2(out, O_CLOEXEC) == 0) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  Child child;
  if (posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
    child.pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  if (out[1] >= 0) close(out[1]);
  child.out = out[0];
  return child;
}

// Exit code, or -1 when it had to be killed.
int Reap(pid_t pid, int timeout_ms) {
  int status = 0;
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// --- the installation -----------------------------------------------------

class Bench {
 public:
  bool SetUp() {
    jrn::standins::PlatformServerOptions options = jrn::standins::StandardServerOptions();
    options.static_dir = dir_.File("web");
    dir_.Write("web/index.html", "<html><body>main</body></html>");
    if (!server_.Start(options)) return false;
    server_.SetChannelReply(Reply::Json(R"({"status_code":1000,"data":{"is_checking":0}})"));
    server_.SetUpdateReply(Reply::Json(R"({"code":0,"data":{"version":"1.0.0.1"}})"));
    fs::create_directories(dir_.File("install/Config"));
    for (const char* file : {"DovuVuzi", "Update", "BugReport", "libVornUI.so"})
      fs::copy_file(BuildFolder() + "/" + file, dir_.File(std::string("install/") + file));
    fs::copy(BuildFolder() + "/engine", dir_.File("install/engine"), fs::copy_options::recursive);
    dir_.Write("install/Config/config.ini", "[app]\nchannel=bench\n");
    dir_.Write("install/Config/ver.ini", "[basic]\nver=1.0.0.1\n");
    dir_.Write("bare.html", "<html><body>main</body></html>");
    for (const char* folder : {"home", "cache", "xdg"}) {
      fs::create_directories(dir_.File(folder));
      chmod(dir_.File(folder).c_str(), 0700);
    }
    return true;
  }

  // Spawn to the main window; nullopt when it never appeared.
  std::optional<double> LauncherRun(bool blackholed, int run, int* exit_code, double* exit_ms) {
    dir_.Write("install/Config/deployment.ini", DeploymentIni(blackholed));
    const std::string tag = std::string(blackholed ? "black" : "healthy") + std::to_string(run);
    const std::string runtime = dir_.File("run-" + tag);
    for (const std::string& folder : {runtime, dir_.File("home"), dir_.File("cache")}) {
      fs::create_directories(folder);
      chmod(folder.c_str(), 0700);
    }
    std::vector<std::string> env = {
        "XDG_RUNTIME_DIR=" + runtime, "XDG_CONFIG_HOME=" + dir_.File("home"),
        "XDG_CONFIG_DIRS=" + dir_.File("xdg"), "XDG_CACHE_HOME=" + dir_.File("cache"),
        "HOME=" + dir_.File("home"), "WEBKIT_DISABLE_COMPOSITING_MODE=1", "PATH=/usr/bin:/bin",
        std::string("DISPLAY=") + getenv("DISPLAY")};
    const auto start = Clock::now();
    Child child = Spawn({dir_.File("install/DovuVuzi")}, env, dir_.File(tag + ".stderr"), false);
    if (!child.pid) return std::nullopt;
    std::optional<double> shown;
    while (Clock::now() - start < std::chrono::seconds(30)) {
      if (HasViewableWindow(display_, DefaultRootWindow(display_), 3)) {
        shown = Ms(Clock::now() - start);
        break;
      }
      int status = 0;
      if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
        std::fprintf(stderr, "launcher ended before its window: see %s\n",
                     dir_.File(tag + ".stderr").c_str());
        *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Closed the way the updater closes it; the exit is timed too.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const auto closing = Clock::now();
    if (!jrn::kit::PostMessageToClass(u"DlgMainBA9C3BC0_DOVUVUZI", kExitMessage, 0, 0))
      kill(child.pid, SIGTERM);
    *exit_code = Reap(child.pid, 30000);
    *exit_ms = Ms(Clock::now() - closing);
    // $LAUNCHER_BENCH_LOG_DIR keeps each run's log for a closer look.
    if (const char* keep = getenv("LAUNCHER_BENCH_LOG_DIR"))
      fs::copy_file(dir_.File(tag + ".stderr"), fs::path(keep) / (tag + ".log"),
                    fs::copy_options::overwrite_existing);
    return shown;
  }

  std::optional<double> BareRun(int run) {
    // The launcher's environment, so both meet the same session services.
    const std::string runtime = dir_.File("run-bare" + std::to_string(run));
    fs::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    std::vector<std::string> env = {
        "XDG_RUNTIME_DIR=" + runtime, "XDG_CONFIG_HOME=" + dir_.File("home"),
        "XDG_CONFIG_DIRS=" + dir_.File("xdg"), "XDG_CACHE_HOME=" + dir_.File("cache"),
        "HOME=" + dir_.File("home"), "WEBKIT_DISABLE_COMPOSITING_MODE=1", "PATH=/usr/bin:/bin",
        std::string("DISPLAY=") + getenv("DISPLAY")};
    const auto start = Clock::now();
    Child child = Spawn({BuildFolder() + "/launcher_start_bench", "--bare-view",
                         "file://" + dir_.File("bare.html")},
                        env, dir_.File("bare" + std::to_string(run) + ".stderr"), true);
    if (!child.pid) return std::nullopt;
    std::string text;
    std::optional<double> loaded;
    while (Clock::now() - start < std::chrono::seconds(60)) {
      pollfd p = {child.out, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char chunk[256];
      const ssize_t n = read(child.out, chunk, sizeof(chunk));
      if (n <= 0) break;
      text.append(chunk, static_cast<size_t>(n));
      if (text.find(kLoadEndMark) != std::string::npos) {
        loaded = Ms(Clock::now() - start);
        break;
      }
    }
    close(child.out);
    Reap(child.pid, 10000);
    if (!loaded)
      std::fprintf(stderr, "bare view run %d never loaded: %s\n", run,
                   jrn::test::ReadFileBytes(dir_.File("bare" + std::to_string(run) + ".stderr")).c_str());
    return loaded;
  }

  bool OpenDisplay() {
    // Windows come and go while the tree is walked: their errors are moot.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return (display_ = XOpenDisplay(nullptr)) != nullptr;
  }

 private:
  std::string DeploymentIni(bool blackholed) const {
    const std::string port = std::to_string(server_.https_port());
    const std::string address = blackholed ? jrn::standins::kBlackholeAddress
                                           : jrn::standins::kApiAddress;
    const std::string dns = blackholed ? jrn::standins::kBlackholeAddress
                                       : jrn::standins::kDnsAddress;
    std::string hosts, pins;
    for (const char* name : {"api", "user", "common", "store", "product"}) {
      hosts += std::string(hosts.empty() ? "" : ",") + name + ".platform.test:" + port;
      pins += std::string(pins.empty() ? "" : ",") + name + ".platform.test=" + address;
    }
    return "[api]\nhosts=" + hosts + "\n[httpdns]\naddresses=" + dns + ":" +
           std::to_string(server_.http_port()) + "\naccount_id=" + jrn::standins::kTestAccount +
           "\nsecret=" + jrn::standins::kTestSecret +
           "\n[web]\nclient_url=https://api.platform.test:" + port + "/index.html\n[tls]\nca_file=" +
           server_.ca_file() + "\n[hosts]\naddresses=" + pins + "\n";
  }

  PlatformServer server_;
  jrn::test::TempDir dir_;
  Display* display_ = nullptr;
};

void PrintSeries(const char* name, const std::vector<double>& values) {
  std::printf("%-44s median %7.0f ms  (", name, Median(values));
  for (size_t i = 0; i < values.size(); ++i) std::printf("%s%.0f", i ? ", " : "", values[i]);
  std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--bare-view") {
    std::string url = argv[2];
    int child_argc = 1;
    return RunBareView(child_argc, argv, url);
  }
  if (!getenv("DISPLAY")) {
    std::fprintf(stderr, "launcher_start_bench: no display (set DISPLAY)\n");
    return 1;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  Bench bench;
  if (!bench.OpenDisplay() || !bench.SetUp()) {
    std::fprintf(stderr, "launcher_start_bench: set-up failed\n");
    return 1;
  }
  std::vector<double> bare, healthy, black, healthy_exit, black_exit;
  int failures = 0;
  for (int run = 0; run < runs; ++run) {
    if (auto ms = bench.BareRun(run)) bare.push_back(*ms); else ++failures;
    for (bool blackholed : {false, true}) {
      int exit_code = -1;
      double exit_ms = 0;
      auto ms = bench.LauncherRun(blackholed, run, &exit_code, &exit_ms);
      if (!ms || exit_code != 0) {
        std::fprintf(stderr, "run %d (%s): window %s, exit code %d\n", run,
                     blackholed ? "blackholed" : "healthy", ms ? "shown" : "never shown",
                     exit_code);
        ++failures;
      }
      if (ms) (blackholed ? black : healthy).push_back(*ms);
      (blackholed ? black_exit : healthy_exit).push_back(exit_ms);
    }
  }
  std::printf("launcher start-up, %d runs each (interleaved)\n", runs);
  PrintSeries("bare WebKit view: spawn to first load end", bare);
  PrintSeries("launcher, healthy services: spawn to window", healthy);
  PrintSeries("launcher, all services blackholed: to window", black);
  PrintSeries("launcher, healthy: exit after 2135", healthy_exit);
  PrintSeries("launcher, blackholed: exit after 2135", black_exit);
  if (!bare.empty()) {
    std::printf("healthy / bare:    %.2f (goal <= 1.15)\n", Median(healthy) / Median(bare));
    std::printf("blackholed / bare: %.2f; blackholed absolute %.0f ms (goal <= 3000)\n",
                Median(black) / Median(bare), Median(black));
  }
  return failures ? 1 : 0;
}
