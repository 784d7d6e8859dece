/*
 * Windowed browser: the engine creates its own widget inside |parent|, and this class forwards
 * sizing and focus to the browser host. Every method except CreateBrowser does nothing until
 * browser_ and its host exist. Only the position is kept, so that Hide can collapse the browser in
 * place.
 */
#include "easy_cef/src/browser_window_std_gtk.h"

#include "easy_cef/src/client_handler_std.h"
#include "platform/engine/engine_log.h"

namespace jrn::easy_cef {

BrowserWindowStdGtk::BrowserWindowStdGtk(Delegate* delegate, const std::string& startup_url)
    : BrowserWindow(delegate) {
  client_handler_ = std::make_shared<ClientHandlerStd>(this, startup_url);
  ENGINE_LOG(INFO) << "jrn::easy_cef::BrowserWindowStdGtk::BrowserWindowStdGtk";
}

BrowserWindowStdGtk::~BrowserWindowStdGtk() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::BrowserWindowStdGtk::~BrowserWindowStdGtk";
}

void BrowserWindowStdGtk::CreateBrowser(engine::WindowHandle parent, int x, int y, int width,
                                        int height, const engine::BrowserSettings& settings,
                                        std::shared_ptr<engine::RequestContextHandler> context) {
  engine::WindowInfo info;
  info.parent = parent;
  // x_ and y_ are remembered so Hide can shrink the browser to 0 x 0 at the same spot.
  info.x = x_ = x;
  info.y = y_ = y;
  info.width = width;
  info.height = height;
  engine::CreateBrowser(info, client_handler_, client_handler_->startup_url(), settings,
                        std::move(context));
}

// Nothing to do here: a browser hidden by Hide comes back only through a later SetBounds with a
// real size.
void BrowserWindowStdGtk::Show() {}

void BrowserWindowStdGtk::Hide() {
  if (browser_ && browser_->GetHost()) browser_->GetHost()->SetBounds(x_, y_, 0, 0);
}

void BrowserWindowStdGtk::SetBounds(int x, int y, int width, int height) {
  // Bounds sent before the browser exists are dropped, not stored; x_ and y_ keep the
  // CreateBrowser values.
  if (!browser_ || !browser_->GetHost()) return;
  x_ = x;
  y_ = y;
  browser_->GetHost()->SetBounds(x, y, width, height);
}

void BrowserWindowStdGtk::SetFocus(bool focus) {
  if (browser_ && browser_->GetHost()) browser_->GetHost()->SetFocus(focus);
}

engine::WindowHandle BrowserWindowStdGtk::GetWindowHandle() const {
  // Null until the browser and its host exist.
  return browser_ && browser_->GetHost() ? browser_->GetHost()->GetWindowHandle() : nullptr;
}

}  // namespace jrn::easy_cef
