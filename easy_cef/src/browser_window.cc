/*
 * Relays each ClientHandler event to the root window's delegate, skipping it when there is no
 * delegate. It also tracks the browser's lifetime through three fields: the browser pointer, the
 * closing flag and the client handler. Creation stores the browser before telling the delegate.
 * Closing runs in a fixed order: drop the browser, detach and release the handler, then tell the
 * delegate last.
 */
#include "easy_cef/src/browser_window.h"

#include "platform/engine/engine_log.h"

namespace jrn::easy_cef {

BrowserWindow::BrowserWindow(Delegate* delegate) : delegate_(delegate) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::BrowserWindow::BrowserWindow";
}

BrowserWindow::~BrowserWindow() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::BrowserWindow::~BrowserWindow";
  // Detaching stops the handler, which may outlive this object through other shared owners, from
  // calling back into freed memory.
  if (client_handler_) client_handler_->DetachDelegate();
}

void BrowserWindow::BrowserCreated(engine::BrowserPtr browser) {
  browser_ = browser;
  if (delegate_) delegate_->OnBrowserCreated(browser);
}

// Only sets the flag; the browser and handler stay until BrowserClosed.
void BrowserWindow::BrowserClosing(engine::BrowserPtr) { is_closing_ = true; }

void BrowserWindow::BrowserClosed(engine::BrowserPtr) {
  // All own state is released before the delegate call below, because that call may destroy this
  // object.
  browser_.reset();
  if (client_handler_) {
    client_handler_->DetachDelegate();
    client_handler_.reset();
  }
  // The root window may delete this object here: nothing after this call.
  if (delegate_) delegate_->OnBrowserWindowDestroyed();
}

void BrowserWindow::AddressChanged(const std::string& url) {
  if (delegate_) delegate_->OnSetAddress(url);
}

void BrowserWindow::TitleChanged(const std::string& title) {
  if (delegate_) delegate_->OnSetTitle(title);
}

void BrowserWindow::FullscreenChanged(bool fullscreen) {
  if (delegate_) delegate_->OnSetFullscreen(fullscreen);
}

void BrowserWindow::LoadingStateChanged(bool is_loading, bool can_go_back, bool can_go_forward) {
  if (delegate_) delegate_->OnSetLoadingState(is_loading, can_go_back, can_go_forward);
}

void BrowserWindow::DraggableRegionsChanged(const std::vector<engine::DraggableRegion>& regions) {
  if (delegate_) delegate_->OnSetDraggableRegions(regions);
}

void BrowserWindow::JsNotified(int browser_id, const BridgeCaller& caller,
                               const std::string& first, const platform::VariantList& variants) {
  if (delegate_) delegate_->OnJsNotify(browser_id, caller, first, variants);
}

bool BrowserWindow::PopupRequested(int browser_id, const std::string& target_url,
                                   bool user_gesture) {
  // With no delegate, a popup request returns true.
  return delegate_ ? delegate_->OnPopupRequested(browser_id, target_url, user_gesture) : true;
}

void BrowserWindow::ScriptContextCreated(int browser_id, int frame_id, const std::string& url) {
  if (delegate_) delegate_->OnScriptContextCreated(browser_id, frame_id, url);
}

// The status code is not passed on to the delegate.
void BrowserWindow::LoadEnded(engine::BrowserPtr browser, engine::FramePtr frame, int) {
  if (delegate_) delegate_->OnLoadEnd(browser, frame);
}

void BrowserWindow::LoadStarted(engine::BrowserPtr browser, engine::FramePtr frame) {
  if (delegate_) delegate_->OnLoadStart(browser, frame);
}

bool BrowserWindow::BeforeBrowse(engine::BrowserPtr browser, engine::FramePtr, const std::string& url,
                                 bool, bool user_gesture) {
  // Unlike PopupRequested, this returns false when there is no delegate. |browser| must not be
  // null, since its identifier is read before the delegate is asked.
  return delegate_ && delegate_->OnBeforeBrowse(browser->GetIdentifier(), url, user_gesture);
}

void BrowserWindow::LoadFailed(engine::BrowserPtr browser, engine::FramePtr frame, int error_code,
                               const std::string& error_text, const std::string& failed_url) {
  if (delegate_) delegate_->OnLoadError(browser, frame, error_code, error_text, failed_url);
}

void BrowserWindow::ResourceLoaded(engine::BrowserPtr browser, engine::FramePtr frame,
                                   const engine::HeaderMap& request_headers,
                                   const engine::HeaderMap& response_headers) {
  if (delegate_) delegate_->OnResourceLoadComplete(browser, frame, request_headers, response_headers);
}

}  // namespace jrn::easy_cef
