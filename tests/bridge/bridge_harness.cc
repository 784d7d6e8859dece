/*
 * Implements the harness: one engine browser in a GTK toplevel window, with a BridgeClient that
 * appends what the engine reports to public vectors. Open and WaitForCall wait by pumping the GLib
 * default main context through RunUntil until those vectors show the result. Tests call
 * InitEngineOnce first, then build a BridgeWindow, Open a URL and wait.
 */
#include "tests/bridge/bridge_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "easy_cef/src/client_request_context_handler.h"
#include "easy_cef/src/main_context.h"
#include "platform/engine/runtime.h"

namespace jrn::bridge_test {

// Call messages are stored and reported as handled. Context-created messages are recorded but
// still return false, as does any other message.
bool BridgeClient::OnProcessMessageReceived(engine::BrowserPtr, engine::ProcessId,
                                            engine::ProcessMessagePtr message) {
  easy_cef::JsNotifyCall call;
  if (easy_cef::ParseJsCallMessage(*message, &call)) {
    calls.push_back(std::move(call));
    return true;
  }
  easy_cef::ContextCreated created;
  if (easy_cef::ParseContextCreatedMessage(*message, &created)) contexts.push_back(created);
  return false;
}

bool RunUntil(const std::function<bool()>& done, int guard_seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
  // Wakes the blocking loop now and then so the guard is seen.
  const guint wake = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  // done is checked before any iteration, so a condition that already holds returns true at once.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      g_source_remove(wake);
      return false;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(wake);
  return true;
}

BridgeWindow::BridgeWindow()
    : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)), client_(std::make_shared<BridgeClient>()) {
  gtk_window_set_default_size(GTK_WINDOW(window_), 640, 480);
  gtk_widget_show(window_);
}

// The browser is force-closed before its parent widget is destroyed. Pending events are then
// drained for up to 5 seconds, and that result is ignored.
BridgeWindow::~BridgeWindow() {
  if (client_->browser) client_->browser->GetHost()->CloseBrowser(true);
  gtk_widget_destroy(window_);
  RunUntil([] { return !g_main_context_pending(nullptr); }, 5);
}

bool BridgeWindow::Open(const std::string& url) {
  engine::WindowInfo info;
  info.parent = window_;
  info.width = 640;
  info.height = 480;
  if (!engine::CreateBrowser(info, client_, url, engine::BrowserSettings(),
                             std::make_shared<easy_cef::ClientRequestContextHandler>())) {
    return false;
  }
  // Success needs OnAfterCreated to have stored the browser; CreateBrowser returning true is not
  // enough.
  return RunUntil([this] { return client_->browser != nullptr; });
}

bool BridgeWindow::NotifyJS(const std::string& name, const platform::VariantList& variants) {
  return client_->browser &&
         client_->browser->SendProcessMessage(engine::PID_RENDERER,
                                              easy_cef::BuildCppCallJsMessage(name, &variants));
}

void BridgeWindow::RunScript(const std::string& code) {
  // Needs a browser and has no null check, so call it only after Open has succeeded.
  client_->browser->GetMainFrame()->ExecuteJavaScript(code, "", 0);
}

std::optional<easy_cef::JsNotifyCall> BridgeWindow::WaitForCall(const std::string& first, size_t skip) {
  std::optional<easy_cef::JsNotifyCall> found;
  RunUntil([&] {
    size_t seen = 0;
    for (const auto& call : client_->calls) {
      // seen counts only calls named first. With calls a, b, a and skip 1, the third entry is
      // found; found stays empty on timeout.
      if (call.first == first && seen++ == skip) {
        found = call;
        return true;
      }
    }
    return false;
  });
  return found;
}

void InitEngineOnce() {
  static bool done = false;
  if (done) return;
  // The flag is set before the assertions, so a failed start-up is not tried again. A failed
  // ASSERT here returns from this function only.
  done = true;
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: set DISPLAY (scripts/xvfb.sh)";
  static const char* argv[] = {"bridge_webkit_test"};
  auto* context = easy_cef::MainContext::Get();
  ASSERT_TRUE(context->ExecuteProcess({1, argv}, false, "", "", "", ""));
  context->SetBridgeOrigins({test_support::PageServer::Get().origin()});
  ASSERT_TRUE(context->Initialize("", ""));
}

}  // namespace jrn::bridge_test
