// A browser of the real engine in a plain GTK window, with a client that
// turns the bridge's messages into what the launcher's delegates get.
#ifndef JRN_TESTS_BRIDGE_BRIDGE_HARNESS_H_
#define JRN_TESTS_BRIDGE_BRIDGE_HARNESS_H_

#include <gtk/gtk.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "easy_cef/src/bridge_messages.h"
#include "tests/support/page_server.h"
#include "platform/engine/client.h"

namespace jrn::bridge_test {

class BridgeClient : public engine::Client {
 public:
  void OnAfterCreated(engine::BrowserPtr browser) override { this->browser = browser; }
  void OnBeforeClose(engine::BrowserPtr) override { closed = true; }
  void OnLoadingStateChange(engine::BrowserPtr, bool is_loading, bool, bool) override {
    loading_states.push_back(is_loading);
  }
  // Consumes F12, as the launcher's handler does.
  bool OnKeyEvent(engine::BrowserPtr, const engine::KeyEvent& event) override {
    keys.push_back(event);
    return event.type == engine::KeyEvent::RAWKEYDOWN && event.windows_key_code == 123;
  }
  void OnLoadEnd(engine::BrowserPtr, engine::FramePtr, int) override { ++loads_ended; }
  void OnLoadError(engine::BrowserPtr, engine::FramePtr, int error_code, const std::string&,
                   const std::string& failed_url) override {
    load_errors.push_back(error_code);
  }
  void OnCertificateError(engine::BrowserPtr, const std::string& url) override {
    certificate_errors.push_back(url);
  }
  bool OnProcessMessageReceived(engine::BrowserPtr browser, engine::ProcessId source,
                                engine::ProcessMessagePtr message) override;

  void OnResourceLoadComplete(engine::BrowserPtr, engine::FramePtr, const std::string& url,
                              const engine::HeaderMap& request_headers,
                              const engine::HeaderMap& response_headers, int status) override {
    resources.push_back({url, request_headers, response_headers, status});
  }

  struct Resource {
    std::string url;
    engine::HeaderMap request_headers;
    engine::HeaderMap response_headers;
    int status = 0;
  };

  engine::BrowserPtr browser;
  int loads_ended = 0;
  bool closed = false;
  std::vector<bool> loading_states;
  std::vector<engine::KeyEvent> keys;
  std::deque<Resource> resources;
  std::vector<int> load_errors;
  std::vector<std::string> certificate_errors;
  std::vector<easy_cef::JsNotifyCall> calls;
  std::vector<easy_cef::ContextCreated> contexts;
};

class BridgeWindow {
 public:
  BridgeWindow();
  ~BridgeWindow();

  // Creates the browser on |url| and waits until it exists.
  bool Open(const std::string& url);
  // NotifyJS: the page function registered as |name| gets |variants|.
  bool NotifyJS(const std::string& name, const platform::VariantList& variants);
  void RunScript(const std::string& code);

  BridgeClient& client() { return *client_; }
  // A copy of call number |skip| named |first|, waiting for it; nothing
  // when it never comes.
  std::optional<easy_cef::JsNotifyCall> WaitForCall(const std::string& first, size_t skip = 0);

 private:
  GtkWidget* window_;
  std::shared_ptr<BridgeClient> client_;
};

// Runs the GTK main loop until |done| or a generous hang guard (not a
// timing check) passes; the result of |done|.
bool RunUntil(const std::function<bool()>& done, int guard_seconds = 30);

// Pages over http from loopback (the bridge trusts no local file).
using PageFolder = test_support::ServedPages;

// Brings up GTK, the browser context and the engine once per test program.
void InitEngineOnce();

}  // namespace jrn::bridge_test

#endif  // JRN_TESTS_BRIDGE_BRIDGE_HARNESS_H_
