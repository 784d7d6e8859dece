// Figures of the real bridge on WebKitGTK, printed:
//   cold start: the engine's start-up to the first page's load end
//   round trips: page -> native -> page, messages per second and median
//   memory: RSS and PSS of the launcher and every engine process
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "bench/support/bench_loop.h"
#include "bench/support/bench_window.h"
#include "bench/support/process_memory.h"
#include "easy_cef/src/bridge_messages.h"
#include "easy_cef/src/main_context.h"
#include "platform/engine/runtime.h"
#include "tests/support/page_server.h"

namespace {

using jrn::bench::Clock;
using jrn::bench::Ms;
using jrn::bench::RunLoopUntil;
using jrn::platform::VARIANT;

constexpr int kRoundTrips = 5000;

// The page pings; the native side answers each ping with a pong, whose
// callback sends the next ping.
const char kPage[] = R"(<!doctype html><title>bench</title><script>
KemoApp.RegisterCppNotifyCppFunc("pong", function(n) { KemoApp.JSNotifyCppFunc("ping", n + 1); });
function start() { KemoApp.JSNotifyCppFunc("ping", 0); }
</script><body>bench</body>)";

class BenchClient : public jrn::engine::Client {
 public:
  void OnAfterCreated(jrn::engine::BrowserPtr b) override { browser = b; }
  void OnLoadEnd(jrn::engine::BrowserPtr, jrn::engine::FramePtr, int) override {
    if (!load_end) load_end = Clock::now();
  }
  bool OnProcessMessageReceived(jrn::engine::BrowserPtr b, jrn::engine::ProcessId,
                                jrn::engine::ProcessMessagePtr message) override {
    jrn::easy_cef::JsNotifyCall call;
    if (!jrn::easy_cef::ParseJsCallMessage(*message, &call) || call.first != "ping") return true;
    stamps.push_back(Clock::now());
    const int n = call.rest.empty() ? 0 : call.rest[0].lVal;
    if (n < kRoundTrips) {
      jrn::platform::VariantList args{VARIANT::I4(n)};
      b->SendProcessMessage(jrn::engine::PID_RENDERER,
                            jrn::easy_cef::BuildCppCallJsMessage("pong", &args));
    }
    return true;
  }
  jrn::engine::BrowserPtr browser;
  std::optional<Clock::time_point> load_end;
  std::vector<Clock::time_point> stamps;
};

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bridge_bench: no display (set DISPLAY)\n");
    return 1;
  }
  // Served over http: the bridge never trusts a local file's origin.
  jrn::test_support::ServedPages pages;
  const std::string url = pages.Write("bench.html", kPage);

  const auto start = Clock::now();
  auto* context = jrn::easy_cef::MainContext::Get();
  if (!context->ExecuteProcess({argc, argv}, false, "", "", "", "")) {
    std::fprintf(stderr, "bridge_bench: the engine did not start\n");
    return 1;
  }
  context->SetBridgeOrigins({jrn::test_support::PageServer::Get().origin()});
  if (!context->Initialize("", "")) {
    std::fprintf(stderr, "bridge_bench: the engine did not start\n");
    return 1;
  }
  auto client = std::make_shared<BenchClient>();
  GtkWidget* window = jrn::bench::ShowPlainWindow(800, 600);
  jrn::bench::CreateBareBrowser(window, 800, 600, client, url);
  if (!RunLoopUntil([&] { return client->load_end.has_value(); }, 60)) {
    std::fprintf(stderr, "bridge_bench: the page never loaded\n");
    return 1;
  }
  std::printf("cold start to first load end: %.1f ms\n", Ms(*client->load_end - start));

  // Memory once the page has loaded and settled.
  RunLoopUntil([] { return false; }, 1);
  long rss = 0, pss = 0;
  for (const auto& p : jrn::bench::ProcessTreeMemory(getpid())) {
    std::printf("  process %-20s pid %6d  RSS %7ld KiB  PSS %7ld KiB\n", p.name.c_str(), p.pid,
                p.rss_kib, p.pss_kib);
    rss += p.rss_kib;
    pss += p.pss_kib;
  }
  std::printf("memory after load: RSS %.1f MiB summed, PSS %.1f MiB summed\n", rss / 1024.0,
              pss / 1024.0);

  client->browser->GetMainFrame()->ExecuteJavaScript("start();", "", 0);
  if (!RunLoopUntil([&] { return client->stamps.size() > static_cast<size_t>(kRoundTrips); }, 120)) {
    std::fprintf(stderr, "bridge_bench: round trips stalled at %zu\n", client->stamps.size());
    return 1;
  }
  std::vector<double> deltas;
  for (size_t i = 1; i < client->stamps.size(); ++i) {
    deltas.push_back(Ms(client->stamps[i] - client->stamps[i - 1]) * 1000.0);
  }
  std::sort(deltas.begin(), deltas.end());
  const double total_s = Ms(client->stamps.back() - client->stamps.front()) / 1000.0;
  std::printf("round trips page->native->page: %d in %.3f s = %.0f per second\n", kRoundTrips,
              total_s, kRoundTrips / total_s);
  std::printf("round-trip latency: median %.1f us, p90 %.1f us, p99 %.1f us\n",
              deltas[deltas.size() / 2], deltas[deltas.size() * 9 / 10],
              deltas[deltas.size() * 99 / 100]);

  client->browser->GetHost()->CloseBrowser(true);
  gtk_widget_destroy(window);
  context->Shutdown();
  jrn::easy_cef::MainContext::Destroy();
  return 0;
}
