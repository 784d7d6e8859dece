// The browser process's engine state. GTK main thread only.
#ifndef JRN_PLATFORM_ENGINE_WEBKIT_ENGINE_STATE_WEBKIT_H_
#define JRN_PLATFORM_ENGINE_WEBKIT_ENGINE_STATE_WEBKIT_H_

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "platform/engine/app.h"
#include "platform/engine/command_line.h"
#include "platform/engine/settings.h"

namespace jrn::engine {

class BrowserWebKit;
class SessionCookieKeeper;

struct EngineStateWebKit {
  WebKitWebContext* context = nullptr;
  WebKitWebsiteDataManager* data_manager = nullptr;
  Settings settings;
  CommandLine command_line;  // after the app's command-line hook
  AppPtr app;
  std::map<int, std::shared_ptr<BrowserWebKit>> browsers;
  std::thread::id ui_thread;  // the thread that called Initialize
  // PrewarmWebProcess's view until the first browser's process is its own.
  WebKitWebView* warm_view = nullptr;
  // With data kept on disk. First loads wait until it has restored the
  // session cookies (or a bound has passed): |cookie_gate_open|.
  std::unique_ptr<SessionCookieKeeper> session_cookies;
  // Calls on the cookie manager still waiting for their answer. Each holds
  // the manager, which must not outlive the context (WebKit crashes in its
  // finalizer then): Shutdown waits for them.
  std::shared_ptr<int> cookie_calls = std::make_shared<int>(0);
  bool cookie_gate_open = true;
  std::vector<std::function<void()>> after_cookies_restored;
  ~EngineStateWebKit();
};

// Null before Initialize and after Shutdown.
EngineStateWebKit* GetEngineState();
// True on the engine's UI thread (also before Initialize and after Shutdown,
// when there is nothing to hand over).
bool OnEngineUiThread();

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_WEBKIT_ENGINE_STATE_WEBKIT_H_
