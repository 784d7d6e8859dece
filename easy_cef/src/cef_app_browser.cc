/*
 * Browser-process application object. It keeps the proxy settings given at construction and, when
 * the engine builds the browser process's command line, adds the proxy switches plus a fixed set
 * of feature and GPU switches.
 */
#include "easy_cef/src/cef_app_browser.h"

#include "platform/engine/engine_log.h"

namespace jrn::easy_cef {

CefAppBrowser::CefAppBrowser(std::string proxy_server, std::string proxy_bypass_list)
    : proxy_server_(std::move(proxy_server)), proxy_bypass_list_(std::move(proxy_bypass_list)) {}

void CefAppBrowser::OnBeforeCommandLineProcessing(const std::string& process_type,
                                                  engine::CommandLine* command_line) {
  // An empty process type means the browser process; sub-processes and a null command line get no
  // switches.
  if (!process_type.empty() || !command_line) return;
  if (!proxy_server_.empty()) {
    command_line->AppendSwitchWithValue("proxy-server", proxy_server_);
    // With proxy "host:8080" and an empty bypass list, the switches are proxy-server=host:8080 and
    // proxy-bypass-list=127.0.0.1.
    command_line->AppendSwitchWithValue(
        "proxy-bypass-list", proxy_bypass_list_.empty() ? "127.0.0.1" : proxy_bypass_list_);
  } else {
    // Without a configured proxy, any system proxy is turned off explicitly.
    command_line->AppendSwitch("no-proxy-server");
  }
  // Web security stays on: the page is remote content and gets no
  // cross-origin access.
  for (const char* name : {"disable-extensions", "persist-session-cookies", "disable-surfaces",
                           "disable-gpu-shader-disk-cache", "disable-gpu",
                           "disable-gpu-compositing"}) {
    // Every switch here is a bare switch with no value.
    command_line->AppendSwitch(name);
  }
}

void CefAppBrowser::OnContextInitialized() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CefAppBrowser::OnContextInitialized";
}

}  // namespace jrn::easy_cef
