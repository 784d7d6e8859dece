// The object the engine calls for everything that happens to one browser.
// Each browser window owns one (windowed: ClientHandlerStd) and is its
// delegate. Engine UI thread (the window thread).
#ifndef JRN_EASY_CEF_SRC_CLIENT_HANDLER_H_
#define JRN_EASY_CEF_SRC_CLIENT_HANDLER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "easy_cef/src/crash_reload.h"
#include "easy_cef/src/jrn_cef.h"
#include "platform/engine/client.h"
#include "platform/engine/request.h"
#include "platform/os/variant.h"

namespace jrn::easy_cef {

// Quota requests: up to 20 MB granted.
inline constexpr int64_t kMaxQuotaBytes = 20 * 1024 * 1024;

class ClientHandler : public engine::Client {
 public:
  class Delegate {
   public:
    virtual void BrowserCreated(engine::BrowserPtr browser) = 0;
    virtual void BrowserClosing(engine::BrowserPtr browser) = 0;
    virtual void BrowserClosed(engine::BrowserPtr browser) = 0;
    virtual void AddressChanged(const std::string& url) = 0;
    virtual void TitleChanged(const std::string& title) = 0;
    virtual void FullscreenChanged(bool fullscreen) = 0;
    virtual void LoadingStateChanged(bool is_loading, bool can_go_back, bool can_go_forward) = 0;
    virtual void DraggableRegionsChanged(const std::vector<engine::DraggableRegion>& regions) = 0;
    // The engine here never reports focus leaving the page.
    virtual void FocusLeaving(bool next) {}
    virtual void JsNotified(int browser_id, const BridgeCaller& caller, const std::string& first,
                            const platform::VariantList& variants) = 0;
    virtual bool PopupRequested(int browser_id, const std::string& target_url,
                                bool user_gesture) = 0;
    virtual void ScriptContextCreated(int browser_id, int frame_id, const std::string& url) = 0;
    virtual void LoadEnded(engine::BrowserPtr browser, engine::FramePtr frame, int status_code) = 0;
    virtual void LoadStarted(engine::BrowserPtr browser, engine::FramePtr frame) = 0;
    virtual bool BeforeBrowse(engine::BrowserPtr browser, engine::FramePtr frame,
                              const std::string& url, bool is_redirect, bool user_gesture) = 0;
    virtual void LoadFailed(engine::BrowserPtr browser, engine::FramePtr frame, int error_code,
                            const std::string& error_text, const std::string& failed_url) = 0;
    virtual void ResourceLoaded(engine::BrowserPtr browser, engine::FramePtr frame,
                                const engine::HeaderMap& request_headers,
                                const engine::HeaderMap& response_headers) = 0;
    virtual ~Delegate() = default;
  };

  // |delegate| may be null; it is not owned.
  ClientHandler(Delegate* delegate, bool is_osr, const std::string& startup_url);
  ~ClientHandler() override;

  // The browser window clears it before letting go.
  void DetachDelegate() { delegate_ = nullptr; }
  Delegate* delegate() const { return delegate_; }
  bool is_osr() const { return is_osr_; }
  const std::string& startup_url() const { return startup_url_; }

  // Opens the inspector in its own top-level window (the engine's); only
  // when the engine has developer tools.
  void ShowDevTools(engine::BrowserPtr browser, int inspect_x, int inspect_y);
  void CloseDevTools(engine::BrowserPtr browser);

  // The quota rule: true grants |new_size| bytes.
  static bool QuotaGranted(int64_t new_size) { return new_size <= kMaxQuotaBytes; }
  // Where a download named |suggested_name| is offered: the documents
  // folder (created if needed), "/" and the name's last path part; "" when
  // there is no documents folder.
  static std::string DownloadPath(const std::string& documents_dir,
                                  const std::string& suggested_name);
  // The renderer-crash rule: the URL to load again (the main frame's, the
  // start address before the first one), or "" for none. The bound and the
  // error page are applied on top (OnRenderProcessTerminated).
  static std::string UrlToReloadAfterCrash(const std::string& startup_url,
                                           const std::string& main_frame_url);
  // The load-error rule: true when the error reaches the delegate.
  static bool ReportsLoadError(int error_code, const std::string& frame_url);

  // engine::Client
  bool OnBeforeContextMenu(engine::BrowserPtr browser) override;
  void OnAddressChange(engine::BrowserPtr browser, engine::FramePtr frame,
                       const std::string& url) override;
  void OnTitleChange(engine::BrowserPtr browser, const std::string& title) override;
  void OnFullscreenModeChange(engine::BrowserPtr browser, bool fullscreen) override;
  void OnBeforeDownload(engine::BrowserPtr browser, const std::string& suggested_name,
                        std::shared_ptr<engine::DownloadCallback> callback) override;
  void OnDownloadUpdated(engine::BrowserPtr browser, const std::string& full_path,
                         bool complete, bool canceled) override;
  void OnDraggableRegionsChanged(engine::BrowserPtr browser,
                                 const std::vector<engine::DraggableRegion>& regions) override;
  bool OnKeyEvent(engine::BrowserPtr browser, const engine::KeyEvent& event) override;
  void OnBeforePopup(engine::BrowserPtr browser, engine::FramePtr frame,
                     const std::string& target_url, bool user_gesture) override;
  void OnAfterCreated(engine::BrowserPtr browser) override;
  bool DoClose(engine::BrowserPtr browser) override;
  void OnBeforeClose(engine::BrowserPtr browser) override;
  void OnLoadingStateChange(engine::BrowserPtr browser, bool is_loading, bool can_go_back,
                            bool can_go_forward) override;
  void OnLoadStart(engine::BrowserPtr browser, engine::FramePtr frame) override;
  void OnLoadEnd(engine::BrowserPtr browser, engine::FramePtr frame, int http_status_code) override;
  void OnLoadError(engine::BrowserPtr browser, engine::FramePtr frame, int error_code,
                   const std::string& error_text, const std::string& failed_url) override;
  bool OnBeforeBrowse(engine::BrowserPtr browser, engine::FramePtr frame, const std::string& url,
                      bool is_redirect, bool user_gesture) override;
  void OnCertificateError(engine::BrowserPtr browser, const std::string& url) override;
  void OnRenderProcessTerminated(engine::BrowserPtr browser) override;
  void OnResourceLoadComplete(engine::BrowserPtr browser, engine::FramePtr frame,
                              const std::string& url, const engine::HeaderMap& request_headers,
                              const engine::HeaderMap& response_headers,
                              int http_status_code) override;
  bool OnProcessMessageReceived(engine::BrowserPtr browser, engine::ProcessId source_process,
                                engine::ProcessMessagePtr message) override;

 private:
  Delegate* delegate_;
  const bool is_osr_;
  const std::string startup_url_;
  CrashReloadBound crash_reloads_;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_CLIENT_HANDLER_H_
