#include "Launcher/UI/DlgCustomService.h"

#include <mutex>
#include <optional>

#include "Common/UI/place_holder.h"
#include "Common/Utils/Deployment.h"
#include "Launcher/Logic/AppSettings.h"
#include "Launcher/UI/custom_service_script.h"
#include "base/ini.h"
#include "base/logging.h"
#include "base/string_conversions.h"
#include "easy_cef/src/bridge_origin_policy.h"
#include "platform/kit/gif_anim.h"
#include "platform/kit/message_loop.h"
#include "platform/kit/window_ops.h"

namespace cef = jrn::easy_cef;
using namespace jrn::kit;

namespace {

DlgCustomService* g_current = nullptr;

std::mutex& FragmentLock() {
  static std::mutex lock;
  return lock;
}
std::optional<std::vector<std::string>>& Fragments() {
  static std::optional<std::vector<std::string>> fragments;
  return fragments;
}

std::vector<std::string> ReadFragments() {
  jrn::base::StringW value;
  jrn::base::Ini ini(DeploymentFilePath());
  std::vector<std::string> out;
  if (!ini.Read(u"web", u"chat_link_fragments", value)) return out;
  const std::string text = jrn::base::WideToUtf8(value).str();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    const size_t first = item.find_first_not_of(" \t");
    const size_t last = item.find_last_not_of(" \t");
    // An empty fragment would match every address.
    if (first != std::string::npos) out.push_back(item.substr(first, last - first + 1));
    start = end + 1;
  }
  return out;
}

std::string ToAnsi(const std::string& utf8) {
  return jrn::base::Utf8ToAnsi(jrn::base::StringA(utf8)).str();
}

// What the page sees a frame load through once its document is complete:
// a frame's context comes before its content, so the adaptation waits for
// the frame's own load (or runs at once when that has passed).
std::string WhenLoaded(const char* script) {
  return std::string("(function () {\nvar run = function () {\n") + script +
         "\n};\nif (document.readyState === 'complete') run();\n"
         "else window.addEventListener('load', run);\n})();\n";
}

}  // namespace

DlgCustomService::DlgCustomService(const std::string& url, CustomServiceClosedListener* owner)
    : url_(url), owner_(owner) {}

DlgCustomService::~DlgCustomService() {
  if (g_current == this) g_current = nullptr;
}

void DlgCustomService::OpenCustomService(HWND parent, const std::string& url,
                                         CustomServiceClosedListener* owner) {
  if (!g_current) {
    auto* dlg = new DlgCustomService(url, owner);
    g_current = dlg;
    dlg->in_create_ = true;
    const HWND hwnd = dlg->Create(parent, kTitle,
                                  WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS |
                                      WS_CLIPCHILDREN | WS_DLGFRAME,
                                  0, 0, 0, 600, 400);
    dlg->in_create_ = false;
    if (!hwnd) {
      // Not kept: a later request tries again instead of showing nothing.
      LOG(INFO) << "Create custom service window failed: " << dlg->last_error();
      if (g_current == dlg) g_current = nullptr;
      delete dlg;
      return;
    }
    dlg->CenterWindow();
  }
  g_current->ShowWindow(true, true);
}

DlgCustomService* DlgCustomService::Current() { return g_current; }

void DlgCustomService::CloseCurrent() {
  if (!g_current) return;
  const HWND hwnd = g_current->GetHWND();
  jrn::kit::ShowWindow(hwnd, SW_HIDE);
  PostMessage(hwnd, WM_CLOSE, kCloseBrowserFirst, 0);
}

std::vector<std::string> DlgCustomService::LinkFragments() {
  std::lock_guard<std::mutex> hold(FragmentLock());
  if (!Fragments()) Fragments() = ReadFragments();
  return *Fragments();
}

void DlgCustomService::SetLinkFragments(const std::vector<std::string>& fragments) {
  std::vector<std::string> kept;
  for (const auto& fragment : fragments)
    if (!fragment.empty()) kept.push_back(fragment);
  std::lock_guard<std::mutex> hold(FragmentLock());
  Fragments() = kept;
}

void DlgCustomService::NotifyOwnerClosed() {
  if (owner_told_ || !owner_) return;
  owner_told_ = true;
  owner_->OnCustomServiceClosed();
}

LRESULT DlgCustomService::OnCreate(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) {
  // No taskbar button.
  SetExStyle((GetExStyle() & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW);
  return DlgBase::OnCreate(message, wparam, lparam, handled);
}

void DlgCustomService::Notify(const Notification& msg) {
  if (msg.type == "windowinit") OnWindowInit();
}

void DlgCustomService::OnWindowInit() {
  placeholder_ = dynamic_cast<PlaceHolder*>(FindControl("webOrder"));
  if (placeholder_) placeholder_->SetSizeNotify(this);
  loading_ = dynamic_cast<GifAnim*>(FindControl("loading"));
  if (loading_) {
    loading_->SetAutoPlay(true);
    loading_->PlayGif();
  }
  if (!placeholder_) return;
  placeholder_->SetVisible(false);
  const RECT rect = placeholder_->GetPos();
  LOG(INFO) << "CEF SIZE:" << rect.width() << "," << rect.height();
  LOG(INFO) << "URL:" << ToAnsi(url_);
  if (placeholder_->GetHWND() != GetHWND()) {
    LOG(INFO) << "h1:" << reinterpret_cast<uintptr_t>(placeholder_->GetHWND())
              << "h2:" << reinterpret_cast<uintptr_t>(GetHWND());
  }
  browser_state_ = BrowserState::kCreating;
  cef::CreateBrowser(placeholder_->GetHWND(), rect.width(), rect.height(), url_, this, this,
                     false, "", 255, 255, 255, 255);
}

void DlgCustomService::ShowLoading(bool loading) {
  if (loading_) {
    loading_->SetVisible(loading);
    if (loading)
      loading_->PlayGif();
    else
      loading_->StopGif();
  }
  if (placeholder_) placeholder_->SetVisible(!loading);
}

LRESULT DlgCustomService::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // The engine calls this object until its browser is gone, so every
      // close (the system's too) closes the browser before the window.
      if (browser_state_ == BrowserState::kClosing) return 0;
      // The system's close (Alt+F4, the desktop) is the user's too.
      if (wparam == 0) user_closed_ = true;
      if (browser_state_ == BrowserState::kLive || browser_state_ == BrowserState::kCreating ||
          wparam == kCloseBrowserFirst) {
        CloseBrowserFirst();
        return 0;
      }
      if (g_current == this) g_current = nullptr;
      break;
    case WM_LOADING_DONE:
      ShowLoading(wparam == 1);
      return 0;
    case WM_HIDE_CHAT:
      ShowWindow(false);
      return 0;
    default:
      break;
  }
  return DlgBase::HandleMessage(message, wparam, lparam);
}

void DlgCustomService::CloseBrowserFirst() {
  // The next request makes a fresh window.
  if (g_current == this) g_current = nullptr;
  ShowWindow(false);
  if (browser_state_ == BrowserState::kCreating) {
    close_requested_ = true;  // OnBrowserCreated comes back here
    return;
  }
  if (browser_state_ == BrowserState::kLive) {
    browser_state_ = BrowserState::kClosing;
    cef::CloseDevTools(browser_id_);
    cef::CloseBrowser(browser_id_);  // waits, bounded
    // Still not gone: the engine may call this object later, so it is
    // never freed.
    if (browser_state_ == BrowserState::kClosing) browser_state_ = BrowserState::kAbandoned;
  }
  if (user_closed_) NotifyOwnerClosed();
  PostMessage(GetHWND(), WM_CLOSE, 1, 0);
}

void DlgCustomService::OnFinalMessage(HWND hwnd) {
  DlgBase::OnFinalMessage(hwnd);
  if (const int counted = drop_log_.TakeCounted())
    LOG(INFO) << "Open in default browser: " << counted << " more dropped or refused";
  if (g_current == this) g_current = nullptr;
  window_gone_ = true;
  if (in_create_) return;  // OpenCustomService frees it
  if (browser_state_ == BrowserState::kNone || browser_state_ == BrowserState::kClosed)
    delete this;
}

jrn::base::StringW DlgCustomService::GetLogoPath() const { return GetLogo(); }

void DlgCustomService::OnSizeChanged(const jrn::base::StringW& name) {
  if (name.str() != u"webOrder" || !placeholder_) return;
  const RECT rect = placeholder_->GetPos();
  LOG(INFO) << "CEF SIZE:" << rect.width() << "," << rect.height();
  cef::SetBound(browser_id_, rect.width(), rect.height());
}

bool DlgCustomService::AcceptsBridgeCaller(int, const jrn::easy_cef::BridgeCaller& caller) {
  // The chat answers its own page only, not the frames it embeds.
  const std::string chat_origin = jrn::easy_cef::NormalizeOrigin(url_);
  return !chat_origin.empty() && caller.origin == chat_origin;
}

bool DlgCustomService::AcceptsFromAnyMainFrame(int, const std::string& first) {
  // Providers redirect (a login, a region's host) while our − and × stay
  // in the page: those only hide or close this window, so they count from
  // whatever origin the chat reached.
  return first == "min_page" || first == "close_page";
}

void DlgCustomService::OnJSNotify(int browser_id, const std::string& name,
                                  const jrn::platform::VariantList& args) {
  if (name == "close_page") {
    user_closed_ = true;
    PostMessage(GetHWND(), WM_CLOSE, kCloseBrowserFirst, 0);
  } else if (name == "min_page") {
    PostMessage(GetHWND(), WM_HIDE_CHAT, 0, 0);
  }
}

void DlgCustomService::OnLoadEnd(int browser_id, int frame_id, const std::string& frame_url) {
  if (!loaded_) {
    browser_id_ = browser_id;
    loaded_ = true;
    PostMessage(GetHWND(), WM_LOADING_DONE, 0, 0);
  }
  cef::AppendJavascript(browser_id, frame_id, CustomServiceScript());
}

void DlgCustomService::OnBrowserCreated(int browser_id) {
  browser_id_ = browser_id;
  if (browser_state_ == BrowserState::kCreating || browser_state_ == BrowserState::kNone)
    browser_state_ = BrowserState::kLive;
  if (close_requested_) {
    PostMessage(GetHWND(), WM_CLOSE, kCloseBrowserFirst, 0);
    return;
  }
  if (browser_id != 0) cef::SetFocus(browser_id);
}

void DlgCustomService::OnContextCreated(int browser_id, int frame_id,
                                        const std::string& frame_url) {
  // Load ends come for the main frame only; a chat in a sub-frame is
  // adapted when that frame's own document has loaded.
  cef::AppendJavascript(browser_id, frame_id, WhenLoaded(CustomServiceScript()));
}

void DlgCustomService::OnBrowserClosed(int browser_id) {
  browser_state_ = BrowserState::kClosed;
  PostMessage(GetHWND(), WM_CLOSE, kDestroyNow, 0);
}

bool DlgCustomService::OnOpenPopup(int browser_id, const std::string& target_url,
                                   bool user_gesture) {
  OpenExternally(target_url, user_gesture);
  return false;  // nothing loads in the chat
}

bool DlgCustomService::OnBeforeBrowse(int browser_id, const std::string& url, bool user_gesture) {
  if (user_gesture)
    gesture_address_ = url;
  else if (url == gesture_address_)
    gesture_address_.clear();  // the page went there again on its own
  return false;
}

void DlgCustomService::OnAddressChange(const std::string& url) {
  // Sub-frame navigations are decided too but change no address, so only
  // the same address counts, and only once.
  const bool user_gesture = !gesture_address_.empty() && url == gesture_address_;
  gesture_address_.clear();
  for (const std::string& fragment : LinkFragments()) {
    if (url.find(fragment) == std::string::npos) continue;
    cef::GoBack(browser_id_);
    OpenExternally(url, user_gesture);
    return;
  }
}

void DlgCustomService::OpenExternally(const std::string& url, bool user_gesture) {
  LogOpenResult(url, jrn::platform::OpenUriInDefaultBrowser(url, user_gesture, launch_gate_));
}

void DlgCustomService::LogOpenResult(const std::string& url, jrn::platform::UriOpenResult result) {
  int earlier = 0;
  const bool own_line =
      result == jrn::platform::UriOpenResult::kQueued || drop_log_.Spend(&earlier);
  if (earlier > 0) LOG(INFO) << "Open in default browser: " << earlier << " more dropped or refused";
  if (own_line) {
    LOG(INFO) << "Open in default browser: " << ToAnsi(url) << " ("
              << jrn::platform::UriOpenResultText(result) << ")";
  }
}
