// The renderer's application object: the page side of the bridge. It owns
// the callback table and the native handler. Renderer main thread only.
#ifndef JRN_EASY_CEF_SRC_CEF_APP_RENDER_H_
#define JRN_EASY_CEF_SRC_CEF_APP_RENDER_H_

#include <memory>
#include <string>

#include "easy_cef/src/cef_app_base.h"
#include "easy_cef/src/cef_v8_handler_impl.h"
#include "easy_cef/src/js_callback_map.h"

namespace jrn::easy_cef {

class CefAppRender : public CefAppBase, public engine::RenderProcessHandler {
 public:
  // |script_format|: empty for the default KemoApp script (render_script.h).
  // |bridge_origins| decides which frames may register page callbacks.
  explicit CefAppRender(std::string script_format,
                        BridgeOriginPolicy bridge_origins = BridgeOriginPolicy());
  ~CefAppRender() override;

  // engine::App
  engine::RenderProcessHandler* GetRenderProcessHandler() override { return this; }

  // engine::RenderProcessHandler
  void OnRenderThreadCreated() override;
  void OnWebKitInitialized() override;
  void OnBrowserCreated(engine::BrowserPtr browser) override;
  void OnBrowserDestroyed(engine::BrowserPtr browser) override;
  bool OnBeforeNavigation(engine::BrowserPtr browser, engine::FramePtr frame,
                          const std::string& url) override;
  void OnContextCreated(engine::BrowserPtr browser, engine::FramePtr frame,
                        engine::V8ContextPtr context) override;
  void OnContextReleased(engine::BrowserPtr browser, engine::FramePtr frame,
                         engine::V8ContextPtr context) override;
  void OnUncaughtException(engine::BrowserPtr browser, engine::FramePtr frame,
                           const std::string& message) override;
  bool OnProcessMessageReceived(engine::BrowserPtr browser, engine::ProcessId source_process,
                                engine::ProcessMessagePtr message) override;

  const JsCallbackMap& callbacks() const { return *callbacks_; }

 private:
  std::string script_format_;
  BridgeOriginPolicy bridge_origins_;
  std::unique_ptr<JsCallbackMap> callbacks_;
  std::shared_ptr<CefV8HandlerImp> handler_;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_CEF_APP_RENDER_H_
