// The root window of this platform: hosted in a kit window's native area
// (the placeholder's). The library never calls GTK itself: the browser
// window and the engine place the browser. Window thread (which is the
// engine's UI thread).
#ifndef JRN_EASY_CEF_SRC_ROOT_WINDOW_GTK_H_
#define JRN_EASY_CEF_SRC_ROOT_WINDOW_GTK_H_

#include <functional>
#include <memory>
#include <string>

#include "easy_cef/src/browser_window.h"
#include "easy_cef/src/draggable_region.h"
#include "easy_cef/src/root_window.h"

namespace jrn::easy_cef {

class RootWindowGtk : public RootWindow, public BrowserWindow::Delegate {
 public:
  // Makes the browser window of a root window whose configuration asks for
  // off-screen drawing; null (the default) falls back to a windowed one.
  using OsrBrowserWindowFactory = std::function<std::unique_ptr<BrowserWindow>(
      BrowserWindow::Delegate* delegate, const std::string& startup_url,
      const RootWindowConfig& config)>;
  static void SetOsrBrowserWindowFactory(OsrBrowserWindowFactory factory);

  RootWindowGtk();
  ~RootWindowGtk() override;

  // RootWindow
  void Init(RootWindow::Delegate* delegate, const RootWindowConfig& config,
            const engine::BrowserSettings& settings) override;
  void Show(int mode) override;
  void Hide() override;
  void SetBounds(int x, int y, int width, int height) override;
  void Close(bool force) override;
  engine::WindowHandle WindowHandle() const override { return parent_; }
  bool UsesOffScreen() const override { return with_osr_; }
  bool IsPopup() const override { return is_popup_; }

  // Null once the browser is gone.
  BrowserWindow* browser_window() const { return browser_window_.get(); }
  const DraggableRegion& draggable_region() const { return draggable_region_; }

  // BrowserWindow::Delegate
  void OnBrowserCreated(engine::BrowserPtr browser) override;
  void OnBrowserWindowDestroyed() override;
  void OnSetAddress(const std::string& url) override;
  void OnSetTitle(const std::string& title) override;
  void OnSetFullscreen(bool fullscreen) override;
  void OnSetLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) override;
  void OnSetDraggableRegions(const std::vector<engine::DraggableRegion>& regions) override;
  void OnJsNotify(int browser_id, const BridgeCaller& caller, const std::string& first,
                  const platform::VariantList& variants) override;
  void OnLoadEnd(engine::BrowserPtr browser, engine::FramePtr frame) override;
  void OnLoadStart(engine::BrowserPtr browser, engine::FramePtr frame) override;
  bool OnPopupRequested(int browser_id, const std::string& target_url,
                        bool user_gesture) override;
  void OnScriptContextCreated(int browser_id, int frame_id, const std::string& url) override;
  bool OnBeforeBrowse(int browser_id, const std::string& url, bool user_gesture) override;
  void OnLoadError(engine::BrowserPtr browser, engine::FramePtr frame, int error_code,
                   const std::string& error_text, const std::string& failed_url) override;
  void OnResourceLoadComplete(engine::BrowserPtr browser, engine::FramePtr frame,
                              const engine::HeaderMap& request_headers,
                              const engine::HeaderMap& response_headers) override;

 private:
  engine::WindowHandle parent_ = nullptr;
  kit::RECT bounds_;
  engine::BrowserSettings settings_;
  std::string off_screen_option_;
  std::unique_ptr<BrowserWindow> browser_window_;
  DraggableRegion draggable_region_;
  int closed_browser_id_ = 0;
  bool window_destroyed_ = false;
  bool browser_destroyed_ = false;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_ROOT_WINDOW_GTK_H_
