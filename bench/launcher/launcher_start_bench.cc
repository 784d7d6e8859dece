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
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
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
#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/support/launcher_install.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros (Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using jrn::bench::Clock;
using jrn::bench::Median;
using jrn::bench::Ms;
using jrn::standins::PlatformServer;
using jrn::standins::Reply;
using jrn::test::BuildFolder;
using jrn::test::Launcher;

constexpr char kLoadEndMark[] = "LOAD_END";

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

// --- processes ------------------------------------------------------------

// Exit code, or -1 when a signal ended it or it had to be killed.
int Reap(Launcher& child, int timeout_ms) {
  const int code = child.Wait(timeout_ms);
  if (code == -1000) child.Kill();
  return code < 0 ? -1 : code;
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
    jrn::test::LayOutInstallation(dir_, "channel=bench\n");
    dir_.Write("bare.html", "<html><body>main</body></html>");
    return true;
  }

  // Spawn to the main window; nullopt when it never appeared.
  std::optional<double> LauncherRun(bool blackholed, int run, int* exit_code, double* exit_ms) {
    jrn::test::DeploymentOptions deployment;
    deployment.blackholed = blackholed;
    jrn::test::WriteDeployment(dir_, jrn::test::DeploymentIni(server_, deployment));
    const std::string tag = std::string(blackholed ? "black" : "healthy") + std::to_string(run);
    const std::string runtime = dir_.File("run-" + tag);
    for (const std::string& folder : {runtime, dir_.File("home"), dir_.File("cache")})
      jrn::test::MakePrivateFolder(folder);
    const std::vector<std::string> env =
        jrn::test::LauncherEnvironment(dir_, {}, /*with_display=*/true, runtime);
    const auto start = Clock::now();
    Launcher child({jrn::test::InstallPath(dir_, "DovuVuzi")}, env, dir_.File(tag + ".stderr"));
    if (!child.pid()) return std::nullopt;
    std::optional<double> shown;
    while (Clock::now() - start < std::chrono::seconds(30)) {
      if (jrn::test::FindWindowOfClass(display_, DefaultRootWindow(display_),
                                       jrn::test::kMainWindowClass, 3, /*viewable_only=*/true)) {
        shown = Ms(Clock::now() - start);
        break;
      }
      if (!child.Running()) {
        std::fprintf(stderr, "launcher ended before its window: see %s\n",
                     dir_.File(tag + ".stderr").c_str());
        *exit_code = Reap(child, 0);
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Closed the way the updater closes it; the exit is timed too.
    const auto closing = Clock::now();
    if (!jrn::test::PostToMainWindow(runtime)) kill(child.pid(), SIGTERM);
    *exit_code = Reap(child, 30000);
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
    jrn::test::MakePrivateFolder(runtime);
    const std::vector<std::string> env =
        jrn::test::LauncherEnvironment(dir_, {}, /*with_display=*/true, runtime);
    const auto start = Clock::now();
    jrn::test::LaunchOptions options;
    options.pipe_stdout = true;
    Launcher child({BuildFolder() + "/launcher_start_bench", "--bare-view",
                    "file://" + dir_.File("bare.html")},
                   env, dir_.File("bare" + std::to_string(run) + ".stderr"), options);
    if (!child.pid()) return std::nullopt;
    std::string text;
    std::optional<double> loaded;
    while (Clock::now() - start < std::chrono::seconds(60)) {
      pollfd p = {child.stdout_fd(), POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char chunk[256];
      const ssize_t n = read(child.stdout_fd(), chunk, sizeof(chunk));
      if (n <= 0) break;
      text.append(chunk, static_cast<size_t>(n));
      if (text.find(kLoadEndMark) != std::string::npos) {
        loaded = Ms(Clock::now() - start);
        break;
      }
    }
    Reap(child, 10000);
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
