// The browser process's application object: its switches and the
// browser-process handler. Engine UI thread.
#ifndef JRN_EASY_CEF_SRC_CEF_APP_BROWSER_H_
#define JRN_EASY_CEF_SRC_CEF_APP_BROWSER_H_

#include <string>

#include "easy_cef/src/cef_app_base.h"

namespace jrn::easy_cef {

// The object is both the application and its own browser-process handler.
class CefAppBrowser : public CefAppBase, public engine::BrowserProcessHandler {
 public:
  CefAppBrowser(std::string proxy_server, std::string proxy_bypass_list);

  // engine::App
  void OnBeforeCommandLineProcessing(const std::string& process_type,
                                     engine::CommandLine* command_line) override;
  // Returning itself routes OnContextInitialized to this same object.
  engine::BrowserProcessHandler* GetBrowserProcessHandler() override { return this; }

  // engine::BrowserProcessHandler
  void OnContextInitialized() override;

  const std::string& proxy_server() const { return proxy_server_; }
  const std::string& proxy_bypass_list() const { return proxy_bypass_list_; }

 private:
  // Both strings are set only in the constructor and read by OnBeforeCommandLineProcessing and the
  // accessors.
  std::string proxy_server_;
  std::string proxy_bypass_list_;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_CEF_APP_BROWSER_H_
