/*
 * Hosts one browser in a host's native area and relays its events to the application's delegates.
 * Init picks an off-screen browser window from the registered factory, or a windowed one when no
 * factory is set or the factory returns null, and then creates the browser. OnBrowserCreated
 * records the browser and reapplies the bounds before the delegates hear of it.
 * OnBrowserWindowDestroyed clears it, reports the close and hands the object to the manager for
 * release.
 */
#include "easy_cef/src/root_window_gtk.h"

#include "base/log_escape.h"
#include "easy_cef/src/browser_window_std_gtk.h"
#include "platform/engine/engine_log.h"

namespace jrn::easy_cef {

namespace {

// Allocated once and never freed, so the factory stays usable however late it is called. It starts
// empty, which tests false.
RootWindowGtk::OsrBrowserWindowFactory& OsrFactory() {
  static auto* factory = new RootWindowGtk::OsrBrowserWindowFactory();
  return *factory;
}

}  // namespace

void RootWindowGtk::SetOsrBrowserWindowFactory(OsrBrowserWindowFactory factory) {
  OsrFactory() = std::move(factory);
}

RootWindowGtk::RootWindowGtk() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::RootWindowGtk::RootWindowGtk";
}

RootWindowGtk::~RootWindowGtk() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::RootWindowGtk::~RootWindowGtk";
}

void RootWindowGtk::Init(RootWindow::Delegate* delegate, const RootWindowConfig& config,
                         const engine::BrowserSettings& settings) {
  delegate_ = delegate;
  with_osr_ = config.with_osr;
  is_popup_ = config.is_popup;
  browser_delegate_ = config.browser_delegate;
  page_delegate_ = config.page_delegate;
  parent_ = config.parent;
  bounds_ = config.bounds;
  settings_ = settings;
  off_screen_option_ = config.off_screen_option;
  // Only a set factory is called, and it may return null.
  if (with_osr_ && OsrFactory()) browser_window_ = OsrFactory()(this, config.url, config);
  if (!browser_window_) {
    // Off-screen drawing cannot be had: a windowed browser instead.
    with_osr_ = false;
    browser_window_ = std::make_unique<BrowserWindowStdGtk>(this, config.url);
  }
  // Logged only; creation still goes ahead with a null parent.
  if (!parent_) ENGINE_LOG(ERROR) << "jrn::easy_cef::RootWindowGtk::Init without a host window";
  browser_window_->CreateBrowser(parent_, bounds_.left, bounds_.top, bounds_.width(),
                                 bounds_.height(), settings_,
                                 delegate_ ? delegate_->RequestContextFor(this) : nullptr);
}

// The show mode is ignored: the browser window is only shown.
void RootWindowGtk::Show(int) {
  if (browser_window_) browser_window_->Show();
}

void RootWindowGtk::Hide() {
  if (browser_window_) browser_window_->Hide();
}

void RootWindowGtk::SetBounds(int x, int y, int width, int height) {
  // Kept so that OnBrowserCreated can apply bounds set before the browser existed.
  bounds_ = kit::RECT{x, y, x + width, y + height};
  if (browser_window_) browser_window_->SetBounds(x, y, width, height);
}

void RootWindowGtk::Close(bool force) {
  // Does nothing until the browser exists or after it is gone.
  if (auto browser = GetBrowser()) browser->GetHost()->CloseBrowser(force);
}

void RootWindowGtk::OnBrowserCreated(engine::BrowserPtr browser) {
  if (browser_window_) {
    browser_window_->Show();
    // An empty stored rectangle leaves the browser window's own size in place.
    if (bounds_.width() > 0 && bounds_.height() > 0) {
      browser_window_->SetBounds(bounds_.left, bounds_.top, bounds_.width(), bounds_.height());
    }
  }
  // Found by identifier from here on, and the close wait has its event,
  // before the application hears the identifier.
  SetBrowser(browser);
  if (delegate_) delegate_->BrowserReady(this);
  if (browser_delegate_) browser_delegate_->OnBrowserCreated(browser->GetIdentifier());
}

void RootWindowGtk::OnBrowserWindowDestroyed() {
  // last_browser_id survives SetBrowser(nullptr), so the identifier is still known after the
  // browser is cleared.
  closed_browser_id_ = last_browser_id();
  // Keeps this object alive until the end of the call: the manager lets go
  // of it in WindowDestroyed.
  auto keep = shared_from_this();
  SetBrowser(nullptr);
  if (browser_delegate_) browser_delegate_->OnBrowserClosed(closed_browser_id_);
  // Empties the stored regions so that no drag area outlives the browser.
  draggable_region_.Set({}, 1.0f);
  // The browser window is inside its own BrowserClosed call: it is let go
  // of with this object, not here.
  browser_destroyed_ = true;
  window_destroyed_ = true;
  if (delegate_) delegate_->WindowDestroyed(this);
}

void RootWindowGtk::OnSetAddress(const std::string& url) {
  if (browser_delegate_) browser_delegate_->OnAddressChange(url);
}

void RootWindowGtk::OnSetTitle(const std::string&) {}  // hosted: the host has its own title

void RootWindowGtk::OnSetFullscreen(bool) {}

void RootWindowGtk::OnSetLoadingState(bool, bool, bool) {}

void RootWindowGtk::OnSetDraggableRegions(const std::vector<engine::DraggableRegion>& regions) {
  // GTK's event coordinates and the page's CSS pixels are both logical
  // pixels: the scale is 1.
  draggable_region_.Set(regions, 1.0f);
  auto browser = GetBrowser();
  if (!browser || !browser->GetHost()) return;
  // No regions: the hit test is removed instead of answering false for every point.
  if (draggable_region_.IsEmpty()) {
    browser->GetHost()->SetDragHitTest(nullptr);
    return;
  }
  // A weak pointer, so the callback neither keeps the window alive nor reads it once it is gone;
  // it then answers false.
  std::weak_ptr<RootWindow> weak = weak_from_this();
  browser->GetHost()->SetDragHitTest([weak](int x, int y) {
    auto self = std::static_pointer_cast<RootWindowGtk>(weak.lock());
    return self && self->draggable_region_.Contains(x, y);
  });
}

void RootWindowGtk::OnJsNotify(int browser_id, const BridgeCaller& caller,
                               const std::string& first, const platform::VariantList& variants) {
  // A main-frame call whose name the page delegate accepts from any origin skips both origin
  // checks.
  const bool any_origin = caller.main_frame && page_delegate_ &&
                          page_delegate_->AcceptsFromAnyMainFrame(browser_id, first);
  if (!caller.trusted && !any_origin) {
    ENGINE_LOG(ERROR) << "bridge call refused: origin=" << base::EscapeLogText(caller.origin, 256)
                      << " top=" << base::EscapeLogText(caller.origin, 256)
                      << " main_frame=1 name=" << base::EscapeLogText(first, 128);
    return;
  }
  // Without a page delegate, calls are dropped without a log.
  if (!page_delegate_) return;
  if (!any_origin && !page_delegate_->AcceptsBridgeCaller(browser_id, caller)) {
    ENGINE_LOG(ERROR) << "bridge call refused by the window: origin="
                      << base::EscapeLogText(caller.origin, 256)
                      << " name=" << base::EscapeLogText(first, 128);
    return;
  }
  page_delegate_->OnJSNotify(browser_id, first, variants);
}

void RootWindowGtk::OnLoadEnd(engine::BrowserPtr browser, engine::FramePtr frame) {
  if (page_delegate_) {
    // A null frame is reported as identifier 0 with an empty URL.
    page_delegate_->OnLoadEnd(browser->GetIdentifier(), frame ? frame->GetIdentifier() : 0,
                              frame ? frame->GetURL() : std::string());
  }
}

void RootWindowGtk::OnLoadStart(engine::BrowserPtr browser, engine::FramePtr frame) {
  if (page_delegate_) {
    page_delegate_->OnLoadStart(browser->GetIdentifier(), frame ? frame->GetIdentifier() : 0,
                                frame ? frame->GetURL() : std::string());
  }
}

bool RootWindowGtk::OnPopupRequested(int browser_id, const std::string& target_url,
                                     bool user_gesture) {
  // Without a browser delegate, the popup request is allowed.
  return browser_delegate_ ? browser_delegate_->OnOpenPopup(browser_id, target_url, user_gesture)
                           : true;
}

void RootWindowGtk::OnScriptContextCreated(int browser_id, int frame_id, const std::string& url) {
  if (browser_delegate_) browser_delegate_->OnContextCreated(browser_id, frame_id, url);
}

bool RootWindowGtk::OnBeforeBrowse(int browser_id, const std::string& url, bool user_gesture) {
  // Without a browser delegate, this returns false.
  return browser_delegate_ && browser_delegate_->OnBeforeBrowse(browser_id, url, user_gesture);
}

void RootWindowGtk::OnLoadError(engine::BrowserPtr browser, engine::FramePtr frame, int error_code,
                                const std::string& error_text, const std::string& failed_url) {
  if (page_delegate_) {
    page_delegate_->OnLoadError(browser->GetIdentifier(), frame ? frame->GetIdentifier() : 0,
                                error_code, error_text, failed_url);
  }
}

void RootWindowGtk::OnResourceLoadComplete(engine::BrowserPtr browser, engine::FramePtr frame,
                                           const engine::HeaderMap& request_headers,
                                           const engine::HeaderMap& response_headers) {
  if (!browser_delegate_) return;
  // The header maps are copied into multimaps for the delegate.
  browser_delegate_->OnResourceLoadComplete(
      browser->GetIdentifier(), frame ? frame->GetURL() : std::string(),
      HeaderMultimap(request_headers.begin(), request_headers.end()),
      HeaderMultimap(response_headers.begin(), response_headers.end()));
}

}  // namespace jrn::easy_cef
