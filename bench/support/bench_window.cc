/*
 * Builds the benches' windows and loop. The kit-aware loop empties the kit's message queue on
 * every turn through RunLoopUntil's drain. The window helpers make either a plain GTK top-level or
 * a bare engine browser placed inside a given parent widget.
 */
#include "bench/support/bench_window.h"

#include "bench/support/bench_loop.h"
#include "platform/kit/message_loop.h"

namespace jrn::bench {

bool RunKitLoopUntil(const std::function<bool()>& done, int guard_seconds) {
  // The drain empties the kit queue completely before reporting work, so RunLoopUntil only blocks
  // on GTK events once no kit message is pending.
  return RunLoopUntil(done, guard_seconds, [] {
    jrn::kit::MSG msg;
    bool any = false;
    while (jrn::kit::PeekMessage(&msg)) {
      jrn::kit::DispatchMessage(msg);
      any = true;
    }
    return any;
  });
}

GtkWidget* ShowPlainWindow(int width, int height) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_widget_show(window);
  return window;
}

void CreateBareBrowser(GtkWidget* parent, int width, int height,
                       std::shared_ptr<jrn::engine::Client> client, const std::string& url) {
  jrn::engine::WindowInfo info;
  info.parent = parent;
  info.width = width;
  info.height = height;
  // The client is moved into the engine call; the caller's shared pointer is not kept here.
  jrn::engine::CreateBrowser(info, std::move(client), url, jrn::engine::BrowserSettings(),
                             nullptr);
}

}  // namespace jrn::bench
