// Figures of the browser library on WebKitGTK against the bare engine, in
// one run, printed:
//   creation: CreateBrowser into a kit window's placeholder to the first
//             load end, against a bare WebKit view in a plain window
//   round trips: NotifyJS -> page callback -> JSNotifyCppFunc -> page
//             delegate, against the engine's own messages without the
//             library (the bridge bench's figure)
//   memory: RSS and PSS of the launcher and every engine process after load
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Common/UI/place_holder.h"
#include "bench/support/bench_loop.h"
#include "bench/support/bench_window.h"
#include "bench/support/process_memory.h"
#include "easy_cef/src/bridge_messages.h"
#include "easy_cef/src/jrn_cef.h"
#include "easy_cef/src/main_context.h"
#include "platform/engine/runtime.h"
#include "platform/kit/message_loop.h"
#include "platform/kit/skin_archive.h"
#include "platform/kit/window_ops.h"
#include "tests/support/page_server.h"

namespace {

using jrn::bench::BenchDlg;
using jrn::bench::RunKitLoopUntil;
using jrn::bench::Clock;
using jrn::bench::Median;
using jrn::bench::Ms;
using jrn::platform::VARIANT;

constexpr int kBatch = 500;    // round trips per burst
constexpr int kBatches = 6;    // bursts per side, alternating
constexpr int kCreations = 5;

const char kPage[] = R"(<!doctype html><title>bench</title><script>
KemoApp.RegisterCppNotifyCppFunc("pong", function(n) { KemoApp.JSNotifyCppFunc("ping", n + 1); });
</script><body>bench</body>)";

// The launcher's side through the facade.
class Delegates : public jrn::easy_cef::BrowserDelegate, public jrn::easy_cef::PageDelegate {
 public:
  void OnBrowserCreated(int id) override { browser_id = id; }
  void OnBrowserClosed(int) override { browser_id = 0; }
  void OnResourceLoadComplete(int, const std::string&, const jrn::easy_cef::HeaderMultimap&,
                              const jrn::easy_cef::HeaderMultimap&) override {}
  void OnLoadEnd(int, int, const std::string&) override {
    if (!load_end) load_end = Clock::now();
  }
  void OnJSNotify(int id, const std::string& first, const jrn::platform::VariantList& rest) override {
    if (first != "ping") return;
    stamps.push_back(Clock::now());
    last = rest.empty() ? 0 : rest[0].lVal;
    if (last < limit) {
      const jrn::platform::VariantList args{VARIANT::I4(last)};
      jrn::easy_cef::NotifyJS(id, "pong", &args);
    }
  }
  int browser_id = 0;
  int last = 0;
  int limit = 0;
  std::optional<Clock::time_point> load_end;
  std::vector<Clock::time_point> stamps;
};

// The same loop on the engine alone.
class RawClient : public jrn::engine::Client {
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
    last = call.rest.empty() ? 0 : call.rest[0].lVal;
    if (last < limit) {
      jrn::platform::VariantList args{VARIANT::I4(last)};
      b->SendProcessMessage(jrn::engine::PID_RENDERER,
                            jrn::easy_cef::BuildCppCallJsMessage("pong", &args));
    }
    return true;
  }
  jrn::engine::BrowserPtr browser;
  int last = 0;
  int limit = 0;
  std::optional<Clock::time_point> load_end;
  std::vector<Clock::time_point> stamps;
};

// One burst of round trips: |kick| sends the first pong; the loop runs
// until the page has answered |kBatch| times. Round trips per second.
template <typename Side>
double Burst(Side& side, const std::function<void(int)>& kick) {
  const int from = side.last;
  side.limit = from + kBatch;
  const auto t0 = Clock::now();
  kick(from);
  if (!RunKitLoopUntil([&] { return side.last >= side.limit; }, 120)) return 0;
  return kBatch / (Ms(Clock::now() - t0) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (!jrn::kit::InitWindowThread() || !jrn::kit::LoadSkinArchiveFromResource(nullptr)) {
    std::fprintf(stderr, "browser_bench: no display or no skin (set DISPLAY)\n");
    return 1;
  }
  const auto dir = std::filesystem::temp_directory_path() / ("browser_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "cache");
  // Served over http: the bridge never trusts a local file's origin.
  jrn::test_support::ServedPages pages;
  const std::string url = pages.Write("bench.html", kPage);

  auto* context = jrn::easy_cef::MainContext::Get();
  if (!context->ExecuteProcess({argc, argv}, false, (dir / "cache").string(), "", "", "")) {
    std::fprintf(stderr, "browser_bench: the engine did not start\n");
    return 1;
  }
  jrn::easy_cef::SetBridgeOrigins({jrn::test_support::PageServer::Get().origin()});
  if (!jrn::easy_cef::Initialize("", false, "")) {
    std::fprintf(stderr, "browser_bench: the engine did not start\n");
    return 1;
  }
  BenchDlg dlg(u"BrowserBenchDlg");
  dlg.Create(nullptr, u"bench", jrn::kit::WS_VISIBLE | jrn::kit::WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, 0);
  RunKitLoopUntil([&] { return dlg.inited; }, 30);
  auto* placeholder = dynamic_cast<PlaceHolder*>(dlg.FindControl("webMain"));
  GtkWidget* plain = jrn::bench::ShowPlainWindow(800, 600);

  // Creation to first load end, alternating so that neither side gets the
  // warm files alone. The first of each is printed apart (cold).
  std::vector<double> facade_ms, bare_ms;
  for (int i = 0; i < kCreations; ++i) {
    Delegates d;
    const auto t0 = Clock::now();
    jrn::easy_cef::CreateBrowser(placeholder->GetHWND(), 1398, 848, url, &d, &d, false, "", 255,
                                 255, 255, 255);
    if (!RunKitLoopUntil([&] { return d.load_end.has_value(); }, 60)) {
      std::fprintf(stderr, "browser_bench: the facade's page never loaded\n");
      return 1;
    }
    facade_ms.push_back(Ms(*d.load_end - t0));
    jrn::easy_cef::CloseBrowser(d.browser_id);

    std::optional<Clock::time_point> bare_end;
    const auto t1 = Clock::now();
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(plain), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
                       auto* end = static_cast<std::optional<Clock::time_point>*>(p);
                       if (e == WEBKIT_LOAD_FINISHED && !*end) *end = Clock::now();
                     }),
                     &bare_end);
    gtk_widget_show(view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
    if (!RunKitLoopUntil([&] { return bare_end.has_value(); }, 60)) {
      std::fprintf(stderr, "browser_bench: the bare view's page never loaded\n");
      return 1;
    }
    bare_ms.push_back(Ms(*bare_end - t1));
    gtk_widget_destroy(view);
  }
  std::printf("creation to first load end, first run: facade %.1f ms, bare WebKit view %.1f ms\n",
              facade_ms[0], bare_ms[0]);
  std::printf("creation to first load end, median of %d: facade %.1f ms, bare WebKit view %.1f ms, "
              "ratio %.2f\n",
              kCreations, Median(facade_ms), Median(bare_ms), Median(facade_ms) / Median(bare_ms));

  // Round trips through the facade.
  Delegates d;
  jrn::easy_cef::CreateBrowser(placeholder->GetHWND(), 1398, 848, url, &d, &d, false, "", 255, 255,
                               255, 255);
  if (!RunKitLoopUntil([&] { return d.load_end.has_value(); }, 60)) return 1;
  RunKitLoopUntil([] { return false; }, 1);
  long rss = 0, pss = 0;
  for (const auto& p : jrn::bench::ProcessTreeMemory(getpid())) {
    std::printf("  process %-20s pid %6d  RSS %7ld KiB  PSS %7ld KiB\n", p.name.c_str(), p.pid,
                p.rss_kib, p.pss_kib);
    rss += p.rss_kib;
    pss += p.pss_kib;
  }
  std::printf("memory after load (facade browser): RSS %.1f MiB summed, PSS %.1f MiB summed\n",
              rss / 1024.0, pss / 1024.0);
  // The engine alone, beside it in a plain window.
  GtkWidget* holder = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(plain), holder);
  gtk_widget_show(holder);
  auto raw = std::make_shared<RawClient>();
  jrn::bench::CreateBareBrowser(holder, 800, 600, raw, url);
  if (!RunKitLoopUntil([&] { return raw->load_end.has_value(); }, 60)) return 1;
  RunKitLoopUntil([] { return false; }, 1);

  // Bursts, alternating, so that both sides meet the same machine load.
  std::vector<double> facade_rates, raw_rates;
  for (int b = 0; b < kBatches; ++b) {
    facade_rates.push_back(Burst(d, [&](int n) {
      const jrn::platform::VariantList args{VARIANT::I4(n)};
      jrn::easy_cef::NotifyJS(d.browser_id, "pong", &args);
    }));
    raw_rates.push_back(Burst(*raw, [&](int n) {
      jrn::platform::VariantList args{VARIANT::I4(n)};
      raw->browser->SendProcessMessage(jrn::engine::PID_RENDERER,
                                       jrn::easy_cef::BuildCppCallJsMessage("pong", &args));
    }));
    if (facade_rates.back() == 0 || raw_rates.back() == 0) {
      std::fprintf(stderr, "browser_bench: round trips stalled\n");
      return 1;
    }
  }
  const double facade_rate = Median(facade_rates);
  const double raw_rate = Median(raw_rates);
  std::printf("round trips NotifyJS->page->JSNotifyCppFunc (median of %d bursts of %d): facade "
              "%.0f per second, engine alone %.0f per second, ratio %.2f (goal >= 0.8)\n",
              kBatches, kBatch, facade_rate, raw_rate, facade_rate / raw_rate);
  jrn::easy_cef::CloseBrowser(d.browser_id);
  raw->browser->GetHost()->CloseBrowser(true);

  gtk_widget_destroy(plain);
  jrn::kit::DestroyWindow(dlg.GetHWND());
  jrn::easy_cef::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
