// Off-screen drawing against windowed drawing, in one run, printed: a page
// animating a canvas that fills the view, its frames per second as the
// page counts them (requestAnimationFrame), the renderer's upload time per
// paint (off screen only), and the memory of the launcher and its engine
// processes with each browser. Needs a display with OpenGL (Xvfb and
// Mesa's software OpenGL do): DISPLAY=:N build/out/osr_bench
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "Common/UI/place_holder.h"
#include "bench/support/bench_window.h"
#include "bench/support/process_memory.h"
#include "easy_cef/src/browser_window_osr_gtk.h"
#include "easy_cef/src/jrn_cef.h"
#include "easy_cef/src/main_context.h"
#include "easy_cef/src/root_window_gtk.h"
#include "easy_cef/src/root_window_manager.h"
#include "platform/kit/message_loop.h"
#include "platform/kit/skin_archive.h"
#include "platform/kit/window_ops.h"
#include "tests/support/page_server.h"

namespace {

using jrn::bench::BenchDlg;
using jrn::bench::RunKitLoopUntil;
constexpr int kSeconds = 5;

// Counts its animation frames for kSeconds after the first, then reports.
const char kPage[] = R"(<!doctype html><body style='margin:0;overflow:hidden'>
<canvas id=c></canvas><script>
var c = document.getElementById('c'), g = c.getContext('2d');
c.width = innerWidth; c.height = innerHeight;
var frames = 0, start = 0, done = false;
function step(t) {
  if (!start) start = t;
  g.fillStyle = 'hsl(' + (frames * 7 % 360) + ',80%,50%)';
  g.fillRect(0, 0, c.width, c.height);
  g.fillStyle = '#fff';
  g.fillRect((frames * 9) % c.width, 100, 80, 80);
  frames++;
  if (t - start >= SECONDS * 1000) {
    if (!done) KemoApp.JSNotifyCppFunc('fps', frames * 1000 / (t - start));
    done = true;
    return;
  }
  requestAnimationFrame(step);
}
requestAnimationFrame(step);
</script></body>)";

class Delegates : public jrn::easy_cef::BrowserDelegate, public jrn::easy_cef::PageDelegate {
 public:
  void OnBrowserCreated(int id) override { browser_id = id; }
  void OnBrowserClosed(int) override { browser_id = 0; closed = true; }
  void OnResourceLoadComplete(int, const std::string&, const jrn::easy_cef::HeaderMultimap&,
                              const jrn::easy_cef::HeaderMultimap&) override {}
  void OnLoadEnd(int, int, const std::string&) override {}
  void OnJSNotify(int, const std::string& first, const jrn::platform::VariantList& rest) override {
    if (first == "fps" && !rest.empty()) fps = rest[0].vt == jrn::platform::VT_R8 ? rest[0].dblVal : rest[0].lVal;
  }
  int browser_id = 0;
  bool closed = false;
  double fps = -1;
};

struct Run {
  double fps = -1;
  double upload_ms_per_paint = 0;
  long paints = 0;
  double rss_mib = 0;
  double pss_mib = 0;
  bool off_screen = false;
};

bool Measure(const std::string& url, bool osr, Run* out) {
  BenchDlg dlg(u"OsrBenchDlg");
  if (!dlg.Create(nullptr, u"bench", jrn::kit::WS_VISIBLE | jrn::kit::WS_OVERLAPPEDWINDOW, 0, 0, 0,
                  1024, 768)) {
    return false;
  }
  RunKitLoopUntil([&] { return dlg.inited; }, 30);
  auto* placeholder = dynamic_cast<PlaceHolder*>(dlg.FindControl("webMain"));
  if (!placeholder) return false;
  Delegates d;
  const jrn::kit::RECT r = placeholder->GetPos();
  jrn::easy_cef::CreateBrowser(placeholder->GetHWND(), r.width(), r.height(), url, &d, &d, osr, "",
                               255, 255, 255, 255);
  if (!RunKitLoopUntil([&] { return d.fps >= 0; }, 120)) return false;
  auto root = std::dynamic_pointer_cast<jrn::easy_cef::RootWindowGtk>(
      jrn::easy_cef::MainContext::Get()->GetRootWindowManager()->GetRootWindowById(d.browser_id));
  out->fps = d.fps;
  out->off_screen = root && root->UsesOffScreen();
  if (auto* bw = root ? dynamic_cast<jrn::easy_cef::BrowserWindowOsrGtk*>(root->browser_window())
                      : nullptr) {
    const auto& c = bw->osr_window()->renderer().counters();
    out->paints = c.full_uploads + c.sub_uploads;
    out->upload_ms_per_paint = out->paints ? c.upload_us / 1000.0 / out->paints : 0;
  }
  long rss = 0, pss = 0;
  for (const auto& p : jrn::bench::ProcessTreeMemory(getpid())) {
    rss += p.rss_kib;
    pss += p.pss_kib;
  }
  out->rss_mib = rss / 1024.0;
  out->pss_mib = pss / 1024.0;
  jrn::easy_cef::CloseBrowser(d.browser_id);
  RunKitLoopUntil([&] { return d.closed; }, 30);
  jrn::kit::DestroyWindow(dlg.GetHWND());
  RunKitLoopUntil([] { return false; }, 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!jrn::kit::InitWindowThread() || !jrn::kit::LoadSkinArchiveFromResource(nullptr)) {
    std::fprintf(stderr, "osr_bench: no display or no skin (set DISPLAY)\n");
    return 1;
  }
  char pattern[] = "/tmp/jrn_osr_bench_XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  if (!jrn::easy_cef::MainContext::Get()->ExecuteProcess({argc, argv}, false, dir.string(), "", "",
                                                         "")) {
    std::fprintf(stderr, "osr_bench: the engine did not start\n");
    return 1;
  }
  // Served over http: the bridge never trusts a local file's origin.
  jrn::easy_cef::SetBridgeOrigins({jrn::test_support::PageServer::Get().origin()});
  if (!jrn::easy_cef::Initialize("", false, "")) {
    std::fprintf(stderr, "osr_bench: the engine did not start\n");
    return 1;
  }
  std::string page = kPage;
  page.replace(page.find("SECONDS"), 7, std::to_string(kSeconds));
  jrn::test_support::ServedPages pages;
  const std::string url = pages.Write("anim.html", page);

  Run windowed, offscreen;
  if (!Measure(url, false, &windowed) || !Measure(url, true, &offscreen)) {
    std::fprintf(stderr, "osr_bench: a page never reported its frames\n");
    return 1;
  }
  if (!offscreen.off_screen) std::printf("note: no OpenGL context, the off-screen run was windowed\n");
  std::printf("full-view canvas animation, %d s each:\n", kSeconds);
  std::printf("  windowed:   %.1f frames per second, memory RSS %.1f MiB, PSS %.1f MiB\n",
              windowed.fps, windowed.rss_mib, windowed.pss_mib);
  std::printf("  off screen: %.1f frames per second, memory RSS %.1f MiB, PSS %.1f MiB, "
              "%ld uploads, %.2f ms upload per paint\n",
              offscreen.fps, offscreen.rss_mib, offscreen.pss_mib, offscreen.paints,
              offscreen.upload_ms_per_paint);
  std::printf("  ratio off screen / windowed: frames %.2f, PSS %.2f\n",
              windowed.fps > 0 ? offscreen.fps / windowed.fps : 0,
              windowed.pss_mib > 0 ? offscreen.pss_mib / windowed.pss_mib : 0);
  jrn::easy_cef::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
