// The launcher's start-up against a bare WebKitGTK view, alternating, a
// fresh cache for every run, all in one run:
//   load end:   the real launcher from an installation folder, spawn to its
//               first main-frame load end of the demo web client over HTTPS
//               through the stand-in; the bare view (bare_view.h), spawn to
//               its load end of the same page on the same stand-in (the
//               run fails when the two asked the web host for different
//               paths: a "not found" loads faster than the page)
//   blackholed: the launcher with every service (API hosts, HttpDNS, web
//               client) on an address whose connections never complete,
//               spawn to its main window being viewable
//   memory:     RSS and PSS of each process of both (the launcher, its web
//               and network processes) a second after the load end
// and the launcher's steps from its own log. Needs a display:
//   DISPLAY=:N build/out/launcher_start_bench [runs]
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/launcher/bare_view.h"
#include "bench/launcher/launcher_log_steps.h"
#include "bench/support/bench_loop.h"
#include "bench/support/process_memory.h"
#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/support/launcher_install.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros (Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using jrn::bench::Clock;
using jrn::bench::Median;
using jrn::bench::Ms;
using jrn::bench::ProcessMemory;
using jrn::standins::PlatformServer;
using jrn::standins::Reply;
using jrn::test::Launcher;

constexpr char kWebHost[] = "web.platform.test";
// The page has drawn and its first scripts ran before memory is read.
constexpr auto kSettle = std::chrono::seconds(1);

struct Memory {
  std::vector<ProcessMemory> processes;
  long rss_kib = 0;
  long pss_kib = 0;
};

Memory MemoryOf(int pid) {
  Memory memory;
  memory.processes = jrn::bench::ProcessTreeMemory(pid);
  for (const ProcessMemory& p : memory.processes) {
    memory.rss_kib += p.rss_kib;
    memory.pss_kib += p.pss_kib;
  }
  return memory;
}

struct LoadRun {
  double load_end_ms = 0;
  std::string page_paths;  // what the run asked the web host for
  Memory memory;
  std::map<std::string, double> steps;  // step name -> ms after the spawn
};

class Bench {
 public:
  bool SetUp() {
    jrn::standins::PlatformServerOptions options = jrn::standins::StandardServerOptions();
    options.static_dir = JRN_DEMO_WEB_DIR;
    if (!server_.Start(options)) return false;
    server_.SetChannelReply(Reply::Json(R"({"status_code":1000,"data":{"is_checking":0}})"));
    server_.SetUpdateReply(Reply::Json(R"({"code":0,"data":{"version":"1.0.0.1"}})"));
    jrn::test::LayOutInstallation(dir_, "channel=bench\n");
    // The launcher adds "/?ver=..." to the web client's address: both sides
    // load the site's root, the same page.
    site_ = "https://" + std::string(kWebHost) + ":" + std::to_string(server_.https_port());
    return true;
  }

  std::optional<LoadRun> LauncherToLoadEnd(int run) {
    const std::string tag = "healthy" + std::to_string(run);
    const std::string runtime = FreshSession(tag, /*blackholed=*/false);
    const size_t requests_before = server_.CountRequests("");
    const auto wall_spawn = std::chrono::system_clock::now();
    const auto start = Clock::now();
    Launcher child({jrn::test::InstallPath(dir_, "DovuVuzi")}, Environment(runtime), Log(tag));
    if (!child.pid()) return std::nullopt;
    std::optional<LoadRun> result;
    while (Clock::now() - start < std::chrono::seconds(30) && child.Running()) {
      if (child.Said("OnLoadEnd:")) {
        LoadRun loaded;
        loaded.load_end_ms = Ms(Clock::now() - start);
        std::this_thread::sleep_for(kSettle);
        loaded.memory = MemoryOf(child.pid());
        loaded.page_paths = PagePathsSince(requests_before);
        const std::string log = child.Stderr();
        for (const auto& step : jrn::bench::StartUpSteps()) {
          if (auto at = jrn::bench::StepAfterSpawn(log, step.marker, wall_spawn))
            loaded.steps[step.name] = *at;
        }
        result = loaded;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!result) std::fprintf(stderr, "launcher run %d never loaded: see %s\n", run, Log(tag).c_str());
    Close(child, runtime, tag, &healthy_exit_);
    return result;
  }

  std::optional<double> LauncherToWindow(int run) {
    const std::string tag = "black" + std::to_string(run);
    const std::string runtime = FreshSession(tag, /*blackholed=*/true);
    const auto start = Clock::now();
    Launcher child({jrn::test::InstallPath(dir_, "DovuVuzi")}, Environment(runtime), Log(tag));
    if (!child.pid()) return std::nullopt;
    std::optional<double> shown;
    while (Clock::now() - start < std::chrono::seconds(30) && child.Running()) {
      if (jrn::test::FindWindowOfClass(display_, DefaultRootWindow(display_),
                                       jrn::test::kMainWindowClass, 3, /*viewable_only=*/true)) {
        shown = Ms(Clock::now() - start);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!shown) std::fprintf(stderr, "blackholed run %d: no window, see %s\n", run, Log(tag).c_str());
    Close(child, runtime, tag, &black_exit_);
    return shown;
  }

  std::optional<LoadRun> BareToLoadEnd(int run) {
    const std::string tag = "bare" + std::to_string(run);
    const std::string data = dir_.File("bare-data-" + std::to_string(run));
    jrn::test::MakePrivateFolder(data);
    jrn::test::LaunchOptions options;
    options.pipe_stdout = true;
    const size_t requests_before = server_.CountRequests("");
    const auto start = Clock::now();
    Launcher child({jrn::test::BuildFolder() + "/launcher_start_bench", "--bare-view", site_ + "/",
                    kWebHost, jrn::standins::kApiAddress,
                    fs::path(server_.ca_file()).parent_path() / "test-only-server.pem", data},
                   Environment(dir_.File("run-" + tag)), Log(tag), options);
    if (!child.pid()) return std::nullopt;
    std::string text;
    while (Clock::now() - start < std::chrono::seconds(30)) {
      pollfd p = {child.stdout_fd(), POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char chunk[256];
      const ssize_t n = read(child.stdout_fd(), chunk, sizeof(chunk));
      if (n <= 0) break;
      text.append(chunk, static_cast<size_t>(n));
      if (text.find(jrn::bench::kBareLoadEndMark) == std::string::npos) continue;
      LoadRun loaded;
      loaded.load_end_ms = Ms(Clock::now() - start);
      std::this_thread::sleep_for(kSettle);
      loaded.memory = MemoryOf(child.pid());
      loaded.page_paths = PagePathsSince(requests_before);
      return loaded;  // the object's end kills its process group
    }
    std::fprintf(stderr, "bare view run %d never loaded: %s\n", run, child.Stderr().c_str());
    return std::nullopt;
  }

  bool OpenDisplay() {
    // Windows come and go while the tree is walked: their errors are moot.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return (display_ = XOpenDisplay(nullptr)) != nullptr;
  }

  const std::vector<double>& healthy_exit() const { return healthy_exit_; }
  const std::vector<double>& black_exit() const { return black_exit_; }

 private:
  std::string Log(const std::string& tag) const { return dir_.File(tag + ".stderr"); }

  // The documents a browser asked the web host for after request |from|
  // (the launcher's probe and health checks take no HTML): the pages timed.
  std::string PagePathsSince(size_t from) const {
    const std::vector<jrn::standins::RequestRecord> requests = server_.Requests();
    std::set<std::string> paths;
    for (size_t i = from; i < requests.size(); ++i) {
      const auto& headers = requests[i].headers;
      const auto host = headers.find("host");
      const auto accept = headers.find("accept");
      if (host != headers.end() && host->second.rfind(kWebHost, 0) == 0 &&
          accept != headers.end() && accept->second.find("text/html") != std::string::npos)
        paths.insert(requests[i].path);
    }
    std::string joined;
    for (const std::string& path : paths) joined += (joined.empty() ? "" : " ") + path;
    return joined;
  }

  std::vector<std::string> Environment(const std::string& runtime) const {
    jrn::test::MakePrivateFolder(runtime);
    return jrn::test::LauncherEnvironment(dir_, {}, /*with_display=*/true, runtime);
  }

  // The deployment of this run, an empty cache and profile, and a runtime
  // folder of its own.
  std::string FreshSession(const std::string& tag, bool blackholed) {
    jrn::test::DeploymentOptions deployment;
    deployment.blackholed = blackholed;
    deployment.client_url = site_;
    deployment.extra_pins = {
        {kWebHost, blackholed ? jrn::standins::kBlackholeAddress : jrn::standins::kApiAddress}};
    jrn::test::WriteDeployment(dir_, jrn::test::DeploymentIni(server_, deployment));
    for (const std::string& folder : {dir_.File("home"), dir_.File("cache")}) {
      fs::remove_all(folder);
      jrn::test::MakePrivateFolder(folder);
    }
    return dir_.File("run-" + tag);
  }

  // Closed the way the updater closes it; the exit is timed too.
  void Close(Launcher& child, const std::string& runtime, const std::string& tag,
             std::vector<double>* exit_ms) {
    const auto closing = Clock::now();
    if (!child.Running() || !jrn::test::PostToMainWindow(runtime)) kill(child.pid(), SIGTERM);
    const int code = child.Wait(30000);
    if (code == 0) exit_ms->push_back(Ms(Clock::now() - closing));
    else std::fprintf(stderr, "%s: exit code %d\n", tag.c_str(), code);
    // $LAUNCHER_BENCH_LOG_DIR keeps each run's log for a closer look.
    if (const char* keep = getenv("LAUNCHER_BENCH_LOG_DIR"))
      fs::copy_file(Log(tag), fs::path(keep) / (tag + ".log"), fs::copy_options::overwrite_existing);
  }

  PlatformServer server_;
  jrn::test::TempDir dir_;
  std::string site_;
  Display* display_ = nullptr;
  std::vector<double> healthy_exit_, black_exit_;
};

void PrintSeries(const std::string& name, const std::vector<double>& values) {
  std::printf("%-46s median %7.0f ms  (", name.c_str(), values.empty() ? 0 : Median(values));
  for (size_t i = 0; i < values.size(); ++i) std::printf("%s%.0f", i ? ", " : "", values[i]);
  std::printf(")\n");
}

double MedianMiB(const std::vector<LoadRun>& runs, long Memory::*field) {
  std::vector<double> values;
  for (const LoadRun& run : runs) values.push_back((run.memory.*field) / 1024.0);
  return values.empty() ? 0 : Median(values);
}

void PrintMemory(const char* name, const std::vector<LoadRun>& runs) {
  if (runs.empty()) return;
  std::printf("%s, after load (last run):\n", name);
  for (const ProcessMemory& p : runs.back().memory.processes)
    std::printf("  %-18s pid %-7d RSS %7.1f MiB  PSS %7.1f MiB\n", p.name.c_str(), p.pid,
                p.rss_kib / 1024.0, p.pss_kib / 1024.0);
  std::printf("  summed, median of %zu runs:     RSS %7.1f MiB  PSS %7.1f MiB\n", runs.size(),
              MedianMiB(runs, &Memory::rss_kib), MedianMiB(runs, &Memory::pss_kib));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--bare-view")
    return jrn::bench::RunBareView({argv[2], argv[3], argv[4], argv[5], argv[6]});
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
  std::vector<LoadRun> bare, launcher;
  std::vector<double> black;
  int failures = 0;
  for (int run = 0; run < runs; ++run) {
    if (auto r = bench.BareToLoadEnd(run)) bare.push_back(*r); else ++failures;
    if (auto r = bench.LauncherToLoadEnd(run)) launcher.push_back(*r); else ++failures;
    if (auto ms = bench.LauncherToWindow(run)) black.push_back(*ms); else ++failures;
  }
  const auto loads = [](const std::vector<LoadRun>& runs) {
    std::vector<double> values;
    for (const LoadRun& run : runs) values.push_back(run.load_end_ms);
    return values;
  };
  std::printf("launcher start-up, %d runs each (alternating, fresh cache each run)\n", runs);
  PrintSeries("bare WebKitGTK view: spawn to load end", loads(bare));
  PrintSeries("launcher: spawn to first load end", loads(launcher));
  PrintSeries("launcher, services blackholed: to window", black);
  PrintSeries("launcher, healthy: exit after 2135", bench.healthy_exit());
  PrintSeries("launcher, blackholed: exit after 2135", bench.black_exit());
  std::printf("launcher's steps from its log (ms after the spawn):\n");
  for (const auto& step : jrn::bench::StartUpSteps()) {
    std::vector<double> values;
    for (const LoadRun& run : launcher)
      if (run.steps.count(step.name)) values.push_back(run.steps.at(step.name));
    PrintSeries("  " + step.name, values);
  }
  // Timings of different pages compare nothing.
  if (!bare.empty()) {
    const std::string& page = bare.front().page_paths;
    int other_pages = 0;
    for (const auto* runs : {&bare, &launcher}) {
      for (const LoadRun& run : *runs) {
        if (run.page_paths == page && !page.empty()) continue;
        std::printf("not the same page: the bare view asked for \"%s\", a run for \"%s\"\n",
                    page.c_str(), run.page_paths.c_str());
        ++other_pages;
      }
    }
    if (!other_pages) std::printf("page loaded by both: %s\n", page.c_str());
    failures += other_pages;
  }
  if (!bare.empty() && !launcher.empty()) {
    std::printf("load end, launcher / bare: %.2f (goal <= 1.15)\n",
                Median(loads(launcher)) / Median(loads(bare)));
  }
  if (!black.empty())
    std::printf("blackholed to window: %.0f ms (goal <= 3000)\n", Median(black));
  PrintMemory("bare WebKitGTK view", bare);
  PrintMemory("launcher", launcher);
  if (!bare.empty() && !launcher.empty()) {
    std::printf("PSS summed, launcher - bare: %.1f MiB (goal <= 20)\n",
                MedianMiB(launcher, &Memory::pss_kib) - MedianMiB(bare, &Memory::pss_kib));
  }
  return failures ? 1 : 0;
}
