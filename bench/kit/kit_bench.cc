// Prints: time from creating a window from main.xml to its first drawn
// frame, and tasks per second through PostTaskToWindowThread.
//   DISPLAY=:N kit_bench
#include <chrono>
#include <cstdio>
#include <thread>

#include "Common/UI/dlg_base.h"
#include "Common/UI/window_message_loop.h"
#include "platform/kit/message_loop.h"
#include "platform/kit/skin_archive.h"

using namespace jrn::kit;
using Clock = std::chrono::steady_clock;

namespace {

class BenchDlg : public DlgBase {
 public:
  std::u16string GetWindowClassName() const override { return u"KitBench"; }
  std::u16string GetSkinFile() const override { return u"main.xml"; }
  void Notify(const Notification& n) override {
    if (n.type == "windowinit") PostQuitMessage(0);  // after the first frame
  }

 protected:
  bool IsReviewMode() const override { return true; }
};

}  // namespace

int main() {
  if (!InitWindowThread() || !LoadSkinArchiveFromResource(nullptr)) {
    std::fprintf(stderr, "kit_bench: needs an X display\n");
    return 1;
  }
  const int kWindows = 10;
  double total_ms = 0;
  for (int i = 0; i < kWindows; ++i) {
    BenchDlg dlg;
    auto start = Clock::now();
    dlg.Create(nullptr, u"bench", WS_VISIBLE, 0, 0, 0);
    RunWindowMessageLoop();
    total_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  std::printf("window from main.xml to first frame: %.1f ms (mean of %d)\n",
              total_ms / kWindows, kWindows);

  const int kTasks = 200000;
  int ran = 0;
  Clock::time_point start;
  std::thread poster([&] {
    while (!PostTaskToWindowThread(jrn::base::BindRepeating([] {}))) std::this_thread::yield();
    start = Clock::now();
    for (int i = 0; i < kTasks; ++i) PostTaskToWindowThread(jrn::base::BindRepeating([&] { ++ran; }));
    PostTaskToWindowThread(jrn::base::BindRepeating([] { PostQuitMessage(0); }));
  });
  RunWindowMessageLoop();
  poster.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("PostTaskToWindowThread: %d tasks in %.3f s = %.0f tasks/s\n", ran, seconds,
              ran / seconds);
  return 0;
}
