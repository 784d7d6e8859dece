/*
 * Builds the off-screen variant of the browser window. The constructor creates a shared OsrWindow
 * that does the drawing, then a ClientHandlerOsr that is given this object and a raw pointer to
 * that window. Show, Hide, SetBounds, SetFocus and scale changes go straight to the OsrWindow
 * while it exists. After BrowserClosed resets it, those calls do nothing. Teardown, in
 * BrowserClosed or the destructor, always detaches the handler's off-screen delegate before the
 * window's own delegate.
 */
#include "easy_cef/src/browser_window_osr_gtk.h"

#include "easy_cef/src/client_handler_osr.h"
#include "platform/engine/engine_log.h"
#include "platform/kit/gl_area.h"

namespace jrn::easy_cef {

BrowserWindowOsrGtk::BrowserWindowOsrGtk(BrowserWindow::Delegate* delegate,
                                         const std::string& startup_url,
                                         const OsrRendererSettings& settings)
    : BrowserWindow(delegate), osr_window_(std::make_shared<OsrWindow>(this, settings)) {
  // The initializer list has already built osr_window_, so the handler gets a live pointer. The
  // handler does not own it, which is why it is detached before osr_window_ is reset.
  client_handler_ = std::make_shared<ClientHandlerOsr>(this, osr_window_.get(), startup_url);
  ENGINE_LOG(INFO) << "jrn::easy_cef::BrowserWindowOsrGtk::BrowserWindowOsrGtk";
}

BrowserWindowOsrGtk::~BrowserWindowOsrGtk() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::BrowserWindowOsrGtk::~BrowserWindowOsrGtk";
  // client_handler_ may be null here; the static_cast then yields null and the detach is skipped.
  if (auto* handler = static_cast<ClientHandlerOsr*>(client_handler_.get())) {
    handler->DetachOsrDelegate();
  }
  // osr_window_ is already null if BrowserClosed ran first.
  if (osr_window_) osr_window_->DetachDelegate();
}

std::unique_ptr<BrowserWindow> BrowserWindowOsrGtk::CreateIfAvailable(
    BrowserWindow::Delegate* delegate, const std::string& startup_url,
    const RootWindowConfig& config) {
  // Returning null lets the caller fall back to a windowed browser.
  if (!kit::GlArea::CanCreateContext()) {
    ENGINE_LOG(ERROR) << "jrn::easy_cef::BrowserWindowOsrGtk no OpenGL context: windowed browser";
    return nullptr;
  }
  OsrRendererSettings settings;
  settings.background_color = config.background_colour;
  settings.show_update_rect = false;
  settings.background_image = config.off_screen_option;
  return std::make_unique<BrowserWindowOsrGtk>(delegate, startup_url, settings);
}

void BrowserWindowOsrGtk::CreateBrowser(engine::WindowHandle parent, int x, int y, int width,
                                        int height, const engine::BrowserSettings& settings,
                                        std::shared_ptr<engine::RequestContextHandler> context) {
  // The cast holds because the constructor always stores a ClientHandlerOsr.
  auto handler = std::static_pointer_cast<ClientHandlerOsr>(client_handler_);
  // A failure is only logged, so later calls reach a window that has no browser.
  if (!osr_window_->CreateBrowser(parent, x, y, width, height, handler, settings,
                                  std::move(context), handler->startup_url())) {
    ENGINE_LOG(ERROR) << "jrn::easy_cef::BrowserWindowOsrGtk::CreateBrowser failed";
  }
}

void BrowserWindowOsrGtk::Show() {
  if (osr_window_) osr_window_->Show();
}

void BrowserWindowOsrGtk::Hide() {
  if (osr_window_) osr_window_->Hide();
}

void BrowserWindowOsrGtk::SetBounds(int x, int y, int width, int height) {
  if (osr_window_) osr_window_->SetBounds(x, y, width, height);
}

void BrowserWindowOsrGtk::SetFocus(bool focus) {
  // SetFocus(false) is ignored: there is no blur path.
  if (focus && osr_window_) osr_window_->SetFocus();
}

void BrowserWindowOsrGtk::SetDeviceScaleFactor(float factor) {
  // device_scale_factor_ starts at 0, so a first call with 2.0 passes. A repeated 2.0, or values
  // such as 0.5 or 5.0, return without any effect.
  if (factor == device_scale_factor_ || factor < 1.0f || factor > 4.0f) return;
  device_scale_factor_ = factor;
  if (osr_window_) osr_window_->SetDeviceScaleFactor(factor);
}

void BrowserWindowOsrGtk::BrowserClosed(engine::BrowserPtr browser) {
  // The off-screen window has let go of its surface in OnBeforeClose; the
  // engine may still hold the render handler, which must not reach it.
  if (auto* handler = static_cast<ClientHandlerOsr*>(client_handler_.get())) {
    handler->DetachOsrDelegate();
  }
  if (osr_window_) {
    osr_window_->DetachDelegate();
    // Dropping the window here makes every later Show, Hide or SetBounds a no-op.
    osr_window_.reset();
  }
  // The base class runs only after this class's own resources are released.
  BrowserWindow::BrowserClosed(browser);
}

void BrowserWindowOsrGtk::OnOsrNativeWindowCreated(engine::WindowHandle handle) {
  // This is the value GetWindowHandle returns; it stays null until the off-screen window reports
  // its widget.
  osr_hwnd_ = handle;
}

}  // namespace jrn::easy_cef
