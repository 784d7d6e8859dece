/*
 * Browser-process client shared by windowed and off-screen browsers. Most engine callbacks become
 * delegate calls, each skipped when there is no delegate. Static helpers decide download paths,
 * which URL to reload after a crash and which load errors to report. Bridge messages from the
 * renderer are parsed and checked against the origin policy before reaching the delegate. Reloads
 * after a web-process crash are bounded by crash_reloads_, and an error page is shown past the
 * bound.
 */
#include "easy_cef/src/client_handler.h"

#include "base/log_escape.h"
#include "base/string_conversions.h"
#include "easy_cef/src/bridge_messages.h"
#include "easy_cef/src/bridge_origin_policy.h"
#include "easy_cef/src/main_context.h"
#include "easy_cef/src/process_message_names.h"
#include "platform/engine/engine_log.h"
#include "platform/os/file_system.h"
#include "platform/os/user_folders.h"

namespace jrn::easy_cef {

namespace {

// The windows_key_code value of F12 (VK_F12).
constexpr int kF12 = 123;

}  // namespace

ClientHandler::ClientHandler(Delegate* delegate, bool is_osr, const std::string& startup_url)
    : delegate_(delegate), is_osr_(is_osr), startup_url_(startup_url) {}

ClientHandler::~ClientHandler() = default;

void ClientHandler::ShowDevTools(engine::BrowserPtr browser, int, int) {
  // Dev tools open only when MainContext reports them as available.
  if (!browser || !browser->GetHost() || !MainContext::Get()->IsDevToolsAvailable()) return;
  browser->GetHost()->ShowDevTools();
}

void ClientHandler::CloseDevTools(engine::BrowserPtr browser) {
  if (browser && browser->GetHost()) browser->GetHost()->CloseDevTools();
}

// Takes the part after the last slash or backslash: "../../x.zip" becomes documents_dir +
// "/x.zip". A name ending in a separator, or a name of "." or "..", becomes "download". An empty
// documents_dir gives an empty path.
std::string ClientHandler::DownloadPath(const std::string& documents_dir,
                                        const std::string& suggested_name) {
  if (documents_dir.empty()) return "";
  // The name comes from the server: only its last part is used, so it
  // cannot leave the documents folder.
  std::string name = suggested_name.substr(suggested_name.find_last_of("/\\") == std::string::npos
                                               ? 0
                                               : suggested_name.find_last_of("/\\") + 1);
  if (name.empty() || name == "." || name == "..") name = "download";
  return documents_dir + "/" + name;
}

std::string ClientHandler::UrlToReloadAfterCrash(const std::string& startup_url,
                                                 const std::string& main_frame_url) {
  // Never reload the deliberate crash page, or every reload would crash again.
  if (startup_url == "chrome://crash") return "";
  // A single-page client stays under its start address: its current route
  // is what the user was looking at.
  return main_frame_url.empty() ? startup_url : main_frame_url;
}

bool ClientHandler::ReportsLoadError(int error_code, const std::string& frame_url) {
  // Aborted loads are never reported as errors.
  if (error_code == engine::ERR_ABORTED) return false;
  // rfind(..., 0) == 0 is a prefix test on the frame's current URL, not on the failed URL.
  if (error_code == engine::ERR_UNKNOWN_URL_SCHEME && frame_url.rfind("spotify:", 0) == 0) {
    return false;
  }
  return true;
}

bool ClientHandler::OnBeforeContextMenu(engine::BrowserPtr) { return true; }

void ClientHandler::OnAddressChange(engine::BrowserPtr, engine::FramePtr frame,
                                    const std::string& url) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::ClientHandler::OnAddressChange" << url;
  // Only the main frame's address reaches the delegate.
  if (delegate_ && frame && frame->IsMain()) delegate_->AddressChanged(url);
}

void ClientHandler::OnTitleChange(engine::BrowserPtr, const std::string& title) {
  if (delegate_) delegate_->TitleChanged(title);
}

void ClientHandler::OnFullscreenModeChange(engine::BrowserPtr, bool fullscreen) {
  if (delegate_) delegate_->FullscreenChanged(fullscreen);
}

void ClientHandler::OnBeforeDownload(engine::BrowserPtr, const std::string& suggested_name,
                                     std::shared_ptr<engine::DownloadCallback> callback) {
  std::string documents = platform::UserDocumentsDir();
  // A missing documents folder is created; if that fails it is cleared, so DownloadPath returns an
  // empty path.
  if (!documents.empty() && !platform::PathExists(documents) &&
      !platform::MakeDirectory(documents)) {
    documents.clear();
  }
  callback->Continue(DownloadPath(documents, suggested_name), true);
}

void ClientHandler::OnDownloadUpdated(engine::BrowserPtr, const std::string& full_path,
                                      bool complete, bool) {
  if (complete) ENGINE_LOG(INFO) << full_path << " download completed";
}

void ClientHandler::OnDraggableRegionsChanged(
    engine::BrowserPtr, const std::vector<engine::DraggableRegion>& regions) {
  if (delegate_) delegate_->DraggableRegionsChanged(regions);
}

bool ClientHandler::OnKeyEvent(engine::BrowserPtr browser, const engine::KeyEvent& event) {
  // Only a raw key-down of F12 is consumed; false passes every other key on.
  if (event.type != engine::KeyEvent::RAWKEYDOWN || event.windows_key_code != kF12) return false;
  // What the facade's ShowDevTools does for this browser (the web process
  // links this library too and must not pull in the facade's services).
  ENGINE_LOG(INFO) << "jrn::easy_cef::ShowDevTools";
  ShowDevTools(browser, 0, 0);
  return true;
}

void ClientHandler::OnBeforePopup(engine::BrowserPtr browser, engine::FramePtr frame,
                                  const std::string& target_url, bool user_gesture) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::ClientHandler::OnBeforePopup";
  if (!delegate_) return;
  // When the delegate accepts and the URL is non-empty, the target loads in the requesting frame
  // instead of a new window.
  if (delegate_->PopupRequested(browser->GetIdentifier(), target_url, user_gesture) &&
      !target_url.empty() && frame) {
    frame->LoadURL(target_url);
  }
}

void ClientHandler::OnAfterCreated(engine::BrowserPtr browser) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::ClientHandler::OnAfterCreated";
  if (delegate_) delegate_->BrowserCreated(browser);
}

bool ClientHandler::DoClose(engine::BrowserPtr browser) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::ClientHandler::DoClose";
  // The delegate hears of the close before the engine carries it out.
  if (delegate_) delegate_->BrowserClosing(browser);
  // The engine destroys the windowed browser's own widget when told false.
  return false;
}

void ClientHandler::OnBeforeClose(engine::BrowserPtr browser) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::ClientHandler::OnBeforeClose";
  ENGINE_LOG(INFO) << "browser [" << browser->GetIdentifier() << "] OnBeforeClose";
  // For the off-screen window this reaches BrowserWindowOsrGtk::BrowserClosed, which drops the
  // drawing surface.
  if (delegate_) delegate_->BrowserClosed(browser);
}

void ClientHandler::OnLoadingStateChange(engine::BrowserPtr, bool is_loading, bool can_go_back,
                                         bool can_go_forward) {
  if (delegate_) delegate_->LoadingStateChanged(is_loading, can_go_back, can_go_forward);
}

void ClientHandler::OnLoadStart(engine::BrowserPtr browser, engine::FramePtr frame) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::ClientHandler::OnLoadStart";
  if (delegate_) delegate_->LoadStarted(browser, frame);
}

void ClientHandler::OnLoadEnd(engine::BrowserPtr browser, engine::FramePtr frame,
                              int http_status_code) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::ClientHandler::OnLoadEnd";
  if (delegate_) delegate_->LoadEnded(browser, frame, http_status_code);
}

void ClientHandler::OnLoadError(engine::BrowserPtr browser, engine::FramePtr frame, int error_code,
                                const std::string& error_text, const std::string& failed_url) {
  // Filtering uses the frame's current URL, with an empty string when there is no frame.
  if (!ReportsLoadError(error_code, frame ? frame->GetURL() : std::string())) return;
  if (delegate_) delegate_->LoadFailed(browser, frame, error_code, error_text, failed_url);
}

bool ClientHandler::OnBeforeBrowse(engine::BrowserPtr browser, engine::FramePtr frame,
                                   const std::string& url, bool is_redirect,
                                   bool user_gesture) {
  // false when there is no delegate; otherwise the delegate's answer.
  return delegate_ && delegate_->BeforeBrowse(browser, frame, url, is_redirect, user_gesture);
}

void ClientHandler::OnCertificateError(engine::BrowserPtr, const std::string& url) {
  // The engine has already cancelled the request; nobody is asked.
  ENGINE_LOG(INFO) << "jrn::easy_cef::ClientHandler::OnCertificateError " << url;
}

void ClientHandler::OnRenderProcessTerminated(engine::BrowserPtr browser) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::ClientHandler::OnRenderProcessTerminated";
  // Without a main frame there is nothing to reload.
  engine::FramePtr main = browser->GetMainFrame();
  if (!main) return;
  const std::string url = UrlToReloadAfterCrash(startup_url_, main->GetURL());
  // The error page's own process ending leaves it as it is: loading it
  // again could loop where every web process dies.
  if (url.empty() || IsCrashErrorPage(url)) return;
  // The first reloads within the bound reload the same URL; past it, the error page takes the URL
  // so it can offer it again.
  if (crash_reloads_.Allow(CrashReloadBound::Clock::now())) {
    main->LoadURL(url);
    return;
  }
  ENGINE_LOG(ERROR) << "web process ended " << CrashReloadBound::kMaxReloads
                    << " times within a minute: error page";
  main->LoadURL(CrashErrorPageUrl(url));
}

void ClientHandler::OnResourceLoadComplete(engine::BrowserPtr browser, engine::FramePtr frame,
                                           const std::string&,
                                           const engine::HeaderMap& request_headers,
                                           const engine::HeaderMap& response_headers, int) {
  // The engine reports only requests that ended without a transport error.
  if (delegate_) delegate_->ResourceLoaded(browser, frame, request_headers, response_headers);
}

bool ClientHandler::OnProcessMessageReceived(engine::BrowserPtr browser, engine::ProcessId,
                                             engine::ProcessMessagePtr message) {
  // A null message is ignored; any other message is logged before dispatch.
  if (!message) return false;
  ENGINE_LOG(INFO) << "jrn::easy_cef::ClientHandler::OnProcessMessageReceived";
  ENGINE_LOG(INFO) << "msg_name=" << message->GetName();
  if (message->GetName() == RENDER_2_BROWSER_JS_CALL_CPP_MSG) {
    JsNotifyCall call;
    // A malformed call is consumed without reaching the delegate.
    if (!ParseJsCallMessage(*message, &call)) return true;
    const engine::MessageSender& sender = message->sender();
    // Trust rests on the origin fields the engine attaches to the sender, checked together with
    // the startup URL.
    const bool trusted = MainContext::Get()->bridge_origin_policy().Trusts(
        sender.origin, sender.top_origin, startup_url_);
    // An untrusted main frame goes on, marked: its window may take a few
    // names of its own from it, and refuses (and logs) the rest.
    if (!trusted && !(sender.is_main_frame && delegate_)) {
      ENGINE_LOG(ERROR) << "bridge call refused: origin=" << base::EscapeLogText(sender.origin, 256)
                        << " top=" << base::EscapeLogText(sender.top_origin, 256)
                        << " main_frame=" << (sender.is_main_frame ? 1 : 0)
                        << " name=" << base::EscapeLogText(call.first, 128);
      return true;
    }
    if (delegate_) {
      // The delegate receives the normalized origin and the trust flag, so it can refuse names
      // itself.
      BridgeCaller caller{NormalizeOrigin(sender.origin), sender.is_main_frame, trusted};
      delegate_->JsNotified(browser->GetIdentifier(), caller, call.first, call.rest);
    }
    return true;
  }
  if (message->GetName() == RENDER_2_BROWSER_CONTEXT_CREATED_MSG) {
    ContextCreated created;
    if (ParseContextCreatedMessage(*message, &created) && delegate_) {
      delegate_->ScriptContextCreated(browser->GetIdentifier(), created.frame_id, created.url);
    }
    // Returns false even after the delegate has been told.
    return false;
  }
  return false;
}

}  // namespace jrn::easy_cef
