// An off-screen browser: the engine paints into buffers that the off-screen
// window shows on an OpenGL surface in the host's native area. Engine UI
// thread (the window thread).
#ifndef JRN_EASY_CEF_SRC_BROWSER_WINDOW_OSR_GTK_H_
#define JRN_EASY_CEF_SRC_BROWSER_WINDOW_OSR_GTK_H_

#include <memory>
#include <string>

#include "easy_cef/src/browser_window.h"
#include "easy_cef/src/osr_window.h"
#include "easy_cef/src/root_window.h"

namespace jrn::easy_cef {

class BrowserWindowOsrGtk : public BrowserWindow, public OsrWindow::Delegate {
 public:
  BrowserWindowOsrGtk(BrowserWindow::Delegate* delegate, const std::string& startup_url,
                      const OsrRendererSettings& settings);
  ~BrowserWindowOsrGtk() override;

  // The root window's choice for a configuration asking for off-screen
  // drawing: null when no OpenGL context can be made (a windowed browser
  // is made instead).
  static std::unique_ptr<BrowserWindow> CreateIfAvailable(BrowserWindow::Delegate* delegate,
                                                          const std::string& startup_url,
                                                          const RootWindowConfig& config);

  void CreateBrowser(engine::WindowHandle parent, int x, int y, int width, int height,
                     const engine::BrowserSettings& settings,
                     std::shared_ptr<engine::RequestContextHandler> context) override;
  void Show() override;
  void Hide() override;
  void SetBounds(int x, int y, int width, int height) override;
  void SetFocus(bool focus) override;
  // Only 1.0 to 4.0, and only changes reach the off-screen window.
  void SetDeviceScaleFactor(float factor) override;
  float GetDeviceScaleFactor() const override { return device_scale_factor_; }
  // The OpenGL surface's widget.
  engine::WindowHandle GetWindowHandle() const override { return osr_hwnd_; }

  // ClientHandler::Delegate
  void BrowserClosed(engine::BrowserPtr browser) override;

  // OsrWindow::Delegate
  void OnOsrNativeWindowCreated(engine::WindowHandle handle) override;

  OsrWindow* osr_window() const { return osr_window_.get(); }

 private:
  std::shared_ptr<OsrWindow> osr_window_;
  engine::WindowHandle osr_hwnd_ = nullptr;
  float device_scale_factor_ = 0;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_BROWSER_WINDOW_OSR_GTK_H_
