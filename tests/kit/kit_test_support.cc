/*
 * Implements the helpers that the window tests share: kit start-up, a polling pump, an xdotool
 * runner, a one-pixel screen reader, and the TestDlg hooks that record what a window hears.
 * PumpUntil is the core of it. It dispatches everything PeekMessage yields, sleeps 2 ms when
 * nothing was queued, then tests the condition again. PumpFor and XDoTool wait through it, so
 * windows keep handling events during every wait. TestDlg fills received, moves, last_move and
 * size_reports as messages and size notifications arrive, and the tests read those fields after
 * pumping.
 */
#include "tests/kit/kit_test_support.h"

#include <gtk/gtk.h>
#include <sys/wait.h>
#include <spawn.h>

#include <chrono>
#include <thread>

#include "Common/UI/place_holder.h"
#include "platform/kit/message_loop.h"
#include "platform/kit/skin_archive.h"

// Passed to posix_spawnp so that xdotool inherits this process's environment.
extern char** environ;

using namespace jrn::kit;

bool SetUpKit() {
  if (!InitWindowThread()) return false;
  // The archive is loaded only once; later calls find CurrentSkinArchive set and skip the load.
  if (!CurrentSkinArchive() && !LoadSkinArchiveFromResource(nullptr)) return false;
  return true;
}

bool PumpUntil(const std::function<bool()>& done, int limit_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG msg;
    bool any = false;
    while (PeekMessage(&msg)) {
      DispatchMessage(msg);
      any = true;
    }
    // The 2 ms sleep comes only after an empty round, so a busy queue is drained without delay.
    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void PumpFor(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The outer limit is ms + 1000, so the elapsed-time condition ends the pump, not PumpUntil's own
  // limit.
  PumpUntil([&] { return std::chrono::steady_clock::now() > end; }, ms + 1000);
}

bool XDoTool(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>("xdotool")};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

unsigned ScreenPixel(int x, int y) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* p = gdk_pixbuf_get_from_window(root, x, y, 1, 1);
  if (!p) return 0xFFFFFFFF;
  const guchar* px = gdk_pixbuf_get_pixels(p);
  // Packs the first three bytes as 0xRRGGBB; 0xFFFFFFFF lies outside that range and marks a failed
  // capture.
  unsigned rgb = (px[0] << 16) | (px[1] << 8) | px[2];
  g_object_unref(p);
  return rgb;
}

LRESULT TestDlg::HandleMessage(UINT m, WPARAM w, LPARAM l) {
  if (m == WM_MENUCLICK) {
    received.push_back({m, w, reinterpret_cast<const char16_t*>(w)});
    return 0;
  }
  if (m == WM_WINDOWPOSCHANGED) {
    ++moves;
    last_move = *reinterpret_cast<const WINDOWPOS*>(l);
  }
  // Only WM_USER and above plus WM_CLOSE are logged, which keeps routine window traffic out of
  // received.
  if (m >= WM_USER || m == WM_CLOSE) received.push_back({m, w, u""});
  if (m == WM_CLOSE && keep_on_close) return 0;
  return DlgBase::HandleMessage(m, w, l);
}

void TestDlg::OnSizeChanged(const jrn::base::StringW& name) {
  auto* ph = dynamic_cast<PlaceHolder*>(FindControl("webMain"));
  size_reports.emplace_back(name.str(), ph ? ph->GetPos() : RECT{});
}
