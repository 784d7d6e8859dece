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
// and the launcher's steps from its own log. The load ends are measured at
// each simulated round trip (standins/platform_server/simulated_network.h):
// both sides reach the stand-in through the same relay, so every
// connection, handshake and request pays the link; 0 ms is the shortest
// route, straight to the stand-in's address. Needs a display:
//   DISPLAY=:N build/out/launcher_start_bench [runs] [rtt,rtt,...]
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
#include "standins/platform_server/simulated_network.h"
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
using jrn::standins::SimulatedNetwork;
using jrn::test::Launcher;

constexpr char kWebHost[] = "web.platform.test";
// The relay in front of the stand-in's API address.
constexpr char kLinkAddress[] = "127.0.0.12";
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
  size_t connections = 0;               // through the simulated link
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

  // Every later run reaches the stand-in over a link of |rtt_ms| (0: no
  // relay, the stand-in's own address).
  bool UseLink(int rtt_ms) {
    link_.Stop();
    address_ = jrn::standins::kApiAddress;
    if (rtt_ms == 0) return true;
    jrn::standins::SimulatedNetworkOptions options;
    options.listen_address = kLinkAddress;
    options.target_address = jrn::standins::kApiAddress;
    options.ports = {server_.https_port(), server_.http_port()};
    options.link.rtt_ms = rtt_ms;
    address_ = kLinkAddress;
    return link_.Start(options);
  }

  std::optional<LoadRun> LauncherToLoadEnd(int run) {
    const std::string tag = "healthy" + std::to_string(run) + "-" + address_;
    const std::string runtime = FreshSession(tag, /*blackholed=*/false);
    const size_t requests_before = server_.CountRequests("");
    const size_t connections_before = link_.ConnectionCount();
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
        loaded.connections = link_.ConnectionCount() - connections_before;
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
    const std::string tag = "bare" + std::to_string(run) + "-" + address_;
    // A fresh cache: the folder of an earlier round's run would answer the
    // page from its cache.
    const std::string data = dir_.File("bare-data-" + std::to_string(run));
    fs::remove_all(data);
    jrn::test::MakePrivateFolder(data);
    jrn::test::LaunchOptions options;
    options.pipe_stdout = true;
    const size_t requests_before = server_.CountRequests("");
    const size_t connections_before = link_.ConnectionCount();
    const auto start = Clock::now();
    Launcher child({jrn::test::BuildFolder() + "/launcher_start_bench", "--bare-view", site_ + "/",
                    kWebHost, address_,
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
      loaded.connections = link_.ConnectionCount() - connections_before;
      KeepLog(tag);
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
    deployment.api_address = address_;
    deployment.extra_pins = {
        {kWebHost, blackholed ? jrn::standins::kBlackholeAddress : address_}};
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
    KeepLog(tag);
    // The engine's own lines (the warm process, the connection ahead).
    if (const char* keep = getenv("LAUNCHER_BENCH_LOG_DIR")) {
      const std::string engine_log = jrn::test::InstallPath(dir_, "debug.log");
      std::error_code ignored;
      fs::copy_file(engine_log, fs::path(keep) / (tag + ".debug.log"),
                    fs::copy_options::overwrite_existing, ignored);
      fs::remove(engine_log, ignored);
    }
  }

  // $LAUNCHER_BENCH_LOG_DIR keeps each run's log for a closer look.
  void KeepLog(const std::string& tag) const {
    if (const char* keep = getenv("LAUNCHER_BENCH_LOG_DIR"))
      fs::copy_file(Log(tag), fs::path(keep) / (tag + ".log"), fs::copy_options::overwrite_existing);
  }

  PlatformServer server_;
  SimulatedNetwork link_;
  std::string address_ = jrn::standins::kApiAddress;  // the API and web hosts' pin
  jrn::test::TempDir dir_;
  std::string site_;
  Display* display_ = nullptr;
  std::vector<double> healthy_exit_, black_exit_;
};

void PrintSeries(const std::string& name, const std::vector<double>& values,
                 const char* unit = "ms") {
  std::printf("%-46s median %7.0f %-3s (", name.c_str(), values.empty() ? 0 : Median(values),
              unit);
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

// "0,40,80,150" -> {0, 40, 80, 150}; out-of-range entries are dropped.
std::vector<int> RoundTrips(const char* text) {
  std::vector<int> values;
  std::string item;
  for (const char* c = text;; ++c) {
    if (*c == ',' || !*c) {
      const int value = std::atoi(item.c_str());
      if (!item.empty() && value >= 0 && value <= 2000) values.push_back(value);
      item.clear();
      if (!*c) break;
    } else {
      item += *c;
    }
  }
  return values;
}

std::vector<double> LoadEnds(const std::vector<LoadRun>& runs) {
  std::vector<double> values;
  for (const LoadRun& run : runs) values.push_back(run.load_end_ms);
  return values;
}

std::vector<double> Connections(const std::vector<LoadRun>& runs) {
  std::vector<double> values;
  for (const LoadRun& run : runs) values.push_back(static_cast<double>(run.connections));
  return values;
}

void PrintSteps(const std::vector<LoadRun>& launcher) {
  std::printf("launcher's steps from its log (ms after the spawn):\n");
  for (const auto& step : jrn::bench::StartUpSteps()) {
    std::vector<double> values;
    for (const LoadRun& run : launcher)
      if (run.steps.count(step.name)) values.push_back(run.steps.at(step.name));
    PrintSeries("  " + step.name, values);
  }
}

// Timings of different pages compare nothing: the count of runs that
// asked for another page than the first bare run.
int CountOtherPages(const std::vector<LoadRun>& bare, const std::vector<LoadRun>& launcher) {
  if (bare.empty()) return 0;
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
  return other_pages;
}

struct Summary {
  int rtt_ms;
  double bare_ms, launcher_ms;
  double bare_min, bare_max, launcher_min, launcher_max;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--bare-view")
    return jrn::bench::RunBareView({argv[2], argv[3], argv[4], argv[5], argv[6]});
  if (!getenv("DISPLAY")) {
    std::fprintf(stderr, "launcher_start_bench: no display (set DISPLAY)\n");
    return 1;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::vector<int> round_trips = RoundTrips(argc > 2 ? argv[2] : "0,40,80,150");
  Bench bench;
  if (!bench.OpenDisplay() || !bench.SetUp()) {
    std::fprintf(stderr, "launcher_start_bench: set-up failed\n");
    return 1;
  }
  int failures = 0;
  std::vector<Summary> summaries;
  std::vector<double> black;
  for (const int rtt : round_trips) {
    if (!bench.UseLink(rtt)) {
      std::fprintf(stderr, "launcher_start_bench: no simulated link on %s\n", kLinkAddress);
      return 1;
    }
    std::vector<LoadRun> bare, launcher;
    for (int run = 0; run < runs; ++run) {
      if (auto r = bench.BareToLoadEnd(run)) bare.push_back(*r); else ++failures;
      if (auto r = bench.LauncherToLoadEnd(run)) launcher.push_back(*r); else ++failures;
      // The window's budget is a matter of the start-up alone.
      if (rtt != round_trips.front()) continue;
      if (auto ms = bench.LauncherToWindow(run)) black.push_back(*ms); else ++failures;
    }
    std::printf("\n== round trip %d ms%s, %d runs each (alternating, fresh cache each run)\n", rtt,
                rtt ? " (simulated link)" : " (loopback, straight to the stand-in)", runs);
    PrintSeries("bare WebKitGTK view: spawn to load end", LoadEnds(bare));
    PrintSeries("launcher: spawn to first load end", LoadEnds(launcher));
    if (rtt) {
      PrintSeries("bare view: connections over the link", Connections(bare), "");
      PrintSeries("launcher: connections over the link", Connections(launcher), "");
    }
    PrintSteps(launcher);
    failures += CountOtherPages(bare, launcher);
    if (!bare.empty() && !launcher.empty()) {
      const std::vector<double> b = LoadEnds(bare), l = LoadEnds(launcher);
      summaries.push_back({rtt, Median(b), Median(l), *std::min_element(b.begin(), b.end()),
                           *std::max_element(b.begin(), b.end()),
                           *std::min_element(l.begin(), l.end()),
                           *std::max_element(l.begin(), l.end())});
      std::printf("load end, launcher / bare: %.2f (goal <= %.2f)\n",
                  summaries.back().launcher_ms / summaries.back().bare_ms, rtt ? 1.10 : 1.05);
    }
    if (rtt == round_trips.front()) {
      PrintSeries("launcher, services blackholed: to window", black);
      PrintSeries("launcher, healthy: exit after 2135", bench.healthy_exit());
      PrintSeries("launcher, blackholed: exit after 2135", bench.black_exit());
      if (!black.empty())
        std::printf("blackholed to window: %.0f ms (goal <= 3000)\n", Median(black));
      PrintMemory("bare WebKitGTK view", bare);
      PrintMemory("launcher", launcher);
      if (!bare.empty() && !launcher.empty()) {
        std::printf("PSS summed, launcher - bare: %.1f MiB (goal <= 11)\n",
                    MedianMiB(launcher, &Memory::pss_kib) - MedianMiB(bare, &Memory::pss_kib));
      }
    }
  }
  std::printf("\nload end by round trip, medians (min-max) in ms\n");
  std::printf("%8s %22s %22s %7s\n", "rtt", "bare view", "launcher", "ratio");
  for (const Summary& s : summaries) {
    std::printf("%8d %8.0f (%5.0f-%5.0f) %8.0f (%5.0f-%5.0f) %7.2f\n", s.rtt_ms, s.bare_ms,
                s.bare_min, s.bare_max, s.launcher_ms, s.launcher_min, s.launcher_max,
                s.launcher_ms / s.bare_ms);
  }
  return failures ? 1 : 0;
}
