// The piece of a root window that owns one browser and its client handler,
// passing the handler's events up to the root window. Engine UI thread
// (the window thread), where it is also constructed.
#ifndef JRN_EASY_CEF_SRC_BROWSER_WINDOW_H_
#define JRN_EASY_CEF_SRC_BROWSER_WINDOW_H_

#include <memory>
#include <string>
#include <vector>

#include "easy_cef/src/client_handler.h"
#include "platform/engine/request_context_handler.h"
#include "platform/engine/runtime.h"

namespace jrn::easy_cef {

// Abstract base of a platform browser window: subclasses create and place the browser widget,
// while this class receives the handler's events and passes them to the root window.
class BrowserWindow : public ClientHandler::Delegate {
 public:
  // Implemented by the root window.
  class Delegate {
   public:
    virtual void OnBrowserCreated(engine::BrowserPtr browser) = 0;
    // Called last in BrowserClosed, after the browser and handler are released; the implementer
    // may delete the BrowserWindow from within it.
    virtual void OnBrowserWindowDestroyed() = 0;
    virtual void OnSetAddress(const std::string& url) = 0;
    virtual void OnSetTitle(const std::string& title) = 0;
    virtual void OnSetFullscreen(bool fullscreen) = 0;
    virtual void OnSetLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) = 0;
    virtual void OnSetDraggableRegions(const std::vector<engine::DraggableRegion>& regions) = 0;
    // Receives page bridge calls: |first| and |variants| come from the page's arguments, and
    // |caller| describes the calling frame.
    virtual void OnJsNotify(int browser_id, const BridgeCaller& caller, const std::string& first,
                            const platform::VariantList& variants) = 0;
    virtual void OnLoadEnd(engine::BrowserPtr browser, engine::FramePtr frame) = 0;
    virtual void OnLoadStart(engine::BrowserPtr browser, engine::FramePtr frame) = 0;
    // Its answer is returned unchanged from PopupRequested.
    virtual bool OnPopupRequested(int browser_id, const std::string& target_url,
                                  bool user_gesture) = 0;
    virtual void OnScriptContextCreated(int browser_id, int frame_id, const std::string& url) = 0;
    // Its answer is returned from BeforeBrowse; without a delegate BeforeBrowse answers false.
    virtual bool OnBeforeBrowse(int browser_id, const std::string& url, bool user_gesture) = 0;
    virtual void OnLoadError(engine::BrowserPtr browser, engine::FramePtr frame, int error_code,
                             const std::string& error_text, const std::string& failed_url) = 0;
    virtual void OnResourceLoadComplete(engine::BrowserPtr browser, engine::FramePtr frame,
                                        const engine::HeaderMap& request_headers,
                                        const engine::HeaderMap& response_headers) = 0;
    virtual ~Delegate() = default;
  };

  // Detaches the client handler, if one is still held, so no event reaches a destroyed window.
  ~BrowserWindow() override;

  // Asks the engine for the browser (asynchronous: BrowserCreated follows).
  virtual void CreateBrowser(engine::WindowHandle parent, int x, int y, int width, int height,
                             const engine::BrowserSettings& settings,
                             std::shared_ptr<engine::RequestContextHandler> context) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void SetBounds(int x, int y, int width, int height) = 0;
  virtual void SetFocus(bool focus) = 0;
  // The default ignores the factor, and GetDeviceScaleFactor then keeps reporting 1.0.
  virtual void SetDeviceScaleFactor(float factor) {}
  virtual float GetDeviceScaleFactor() const { return 1.0f; }
  // The browser's widget; null without a browser.
  virtual engine::WindowHandle GetWindowHandle() const = 0;

  // Null before BrowserCreated and again after BrowserClosed.
  engine::BrowserPtr GetBrowser() const { return browser_; }
  // Released in BrowserClosed, so null from then on.
  std::shared_ptr<ClientHandler> GetClientHandler() const { return client_handler_; }
  // Set by BrowserClosing and never cleared.
  bool IsClosing() const { return is_closing_; }

  // ClientHandler::Delegate
  void BrowserCreated(engine::BrowserPtr browser) override;
  // Only marks the window as closing; nothing is released yet.
  void BrowserClosing(engine::BrowserPtr browser) override;
  // Releases the browser and handler, then notifies the delegate; nothing may touch this object
  // after it returns.
  void BrowserClosed(engine::BrowserPtr browser) override;
  void AddressChanged(const std::string& url) override;
  void TitleChanged(const std::string& title) override;
  void FullscreenChanged(bool fullscreen) override;
  void LoadingStateChanged(bool is_loading, bool can_go_back, bool can_go_forward) override;
  void DraggableRegionsChanged(const std::vector<engine::DraggableRegion>& regions) override;
  void JsNotified(int browser_id, const BridgeCaller& caller, const std::string& first,
                  const platform::VariantList& variants) override;
  bool PopupRequested(int browser_id, const std::string& target_url, bool user_gesture) override;
  void ScriptContextCreated(int browser_id, int frame_id, const std::string& url) override;
  // |status_code| is dropped; OnLoadEnd gets only the browser and frame.
  void LoadEnded(engine::BrowserPtr browser, engine::FramePtr frame, int status_code) override;
  void LoadStarted(engine::BrowserPtr browser, engine::FramePtr frame) override;
  // The redirect flag is ignored; only the URL and gesture reach the delegate.
  bool BeforeBrowse(engine::BrowserPtr browser, engine::FramePtr frame, const std::string& url,
                    bool is_redirect, bool user_gesture) override;
  void LoadFailed(engine::BrowserPtr browser, engine::FramePtr frame, int error_code,
                  const std::string& error_text, const std::string& failed_url) override;
  void ResourceLoaded(engine::BrowserPtr browser, engine::FramePtr frame,
                      const engine::HeaderMap& request_headers,
                      const engine::HeaderMap& response_headers) override;

 protected:
  // |delegate| (the root window) is not owned.
  explicit BrowserWindow(Delegate* delegate);

  // May be null; every forwarding method checks it before calling.
  Delegate* delegate_;
  engine::BrowserPtr browser_;
  // Detached before it is released, both in BrowserClosed and in the destructor.
  std::shared_ptr<ClientHandler> client_handler_;
  // Only ever set to true, by BrowserClosing.
  bool is_closing_ = false;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_BROWSER_WINDOW_H_
