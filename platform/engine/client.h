// What the engine tells the owner of one browser. Every callback runs on
// the engine's UI thread. Defaults do nothing and allow everything.
#ifndef JRN_PLATFORM_ENGINE_CLIENT_H_
#define JRN_PLATFORM_ENGINE_CLIENT_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/browser.h"
#include "platform/engine/request.h"

namespace jrn::engine {

// Error codes handed to OnLoadError, the embedded browser's net codes.
constexpr int ERR_ABORTED = -3;
constexpr int ERR_FAILED = -2;
constexpr int ERR_CERT_INVALID = -207;
constexpr int ERR_UNKNOWN_URL_SCHEME = -302;

// A key event of a browser's widget, with the Windows virtual-key code the
// library's rules speak (F12 is 123). Only keys with a code are reported.
struct KeyEvent {
  enum Type { RAWKEYDOWN, KEYUP };
  Type type = RAWKEYDOWN;
  int windows_key_code = 0;
  bool shift = false;
  bool control = false;
  bool alt = false;
};

// A part of the page marked "-webkit-app-region: drag" (or "no-drag"), in
// the view's CSS pixels, in document order.
struct DraggableRegion {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool draggable = true;
  friend bool operator==(const DraggableRegion&, const DraggableRegion&) = default;
};

// The answer to OnBeforeDownload; the first call wins, later ones do
// nothing. A callback dropped without an answer cancels the download.
class DownloadCallback {
 public:
  virtual ~DownloadCallback() = default;
  // Saves to |path| (a full file path; empty: the engine's choice of name
  // in the user's download folder). |show_dialog| first asks the user with
  // a save dialog preset to |path|; cancelling the dialog cancels.
  virtual void Continue(const std::string& path, bool show_dialog) = 0;
  virtual void Cancel() = 0;
};

class Client {
 public:
  virtual ~Client() = default;

  // Life span.
  virtual void OnAfterCreated(BrowserPtr browser) {}
  // True: the owner destroys the browser's widget itself.
  virtual bool DoClose(BrowserPtr browser) { return false; }
  virtual void OnBeforeClose(BrowserPtr browser) {}
  // A page asked for a new window; no popup browser is ever created.
  // |user_gesture|: a click or key press of the user's led to it, not a
  // script on its own.
  virtual void OnBeforePopup(BrowserPtr browser, FramePtr frame, const std::string& target_url,
                             bool user_gesture) {}

  // Loading and display; |frame| is the main frame (the only frame the
  // engine reports loads of).
  virtual void OnLoadStart(BrowserPtr browser, FramePtr frame) {}
  virtual void OnLoadEnd(BrowserPtr browser, FramePtr frame, int http_status_code) {}
  virtual void OnLoadError(BrowserPtr browser, FramePtr frame, int error_code,
                           const std::string& error_text, const std::string& failed_url) {}
  virtual void OnAddressChange(BrowserPtr browser, FramePtr frame, const std::string& url) {}
  virtual void OnTitleChange(BrowserPtr browser, const std::string& title) {}
  virtual void OnFullscreenModeChange(BrowserPtr browser, bool fullscreen) {}
  virtual void OnLoadingStateChange(BrowserPtr browser, bool is_loading, bool can_go_back,
                                    bool can_go_forward) {}
  // True consumes the event: the page does not see it.
  virtual bool OnKeyEvent(BrowserPtr browser, const KeyEvent& event) { return false; }
  // True cancels the navigation. |user_gesture| as for OnBeforePopup.
  virtual bool OnBeforeBrowse(BrowserPtr browser, FramePtr frame, const std::string& url,
                              bool is_redirect, bool user_gesture) {
    return false;
  }
  // Told after the engine has refused a certificate; requests are never let
  // through on a certificate error.
  virtual void OnCertificateError(BrowserPtr browser, const std::string& url) {}
  virtual void OnRenderProcessTerminated(BrowserPtr browser) {}
  // A resource (the document or a sub-resource) finished loading without
  // a transport error. |frame| is the main frame: the browser process does
  // not learn which frame asked.
  virtual void OnResourceLoadComplete(BrowserPtr browser, FramePtr frame, const std::string& url,
                                      const HeaderMap& request_headers,
                                      const HeaderMap& response_headers, int http_status_code) {}

  // True suppresses the page's context menu.
  virtual bool OnBeforeContextMenu(BrowserPtr browser) { return false; }
  // The page started a download. Without an answer it is cancelled.
  virtual void OnBeforeDownload(BrowserPtr browser, const std::string& suggested_name,
                                std::shared_ptr<DownloadCallback> callback) {}
  // A download finished (|complete|) or failed; |full_path| is where it
  // went ("" when it never got a destination).
  virtual void OnDownloadUpdated(BrowserPtr browser, const std::string& full_path, bool complete,
                                 bool canceled) {}
  // The page's draggable regions changed (the whole new list).
  virtual void OnDraggableRegionsChanged(BrowserPtr browser,
                                         const std::vector<DraggableRegion>& regions) {}

  // A message from the browser's renderer. True when handled.
  virtual bool OnProcessMessageReceived(BrowserPtr browser, ProcessId source_process,
                                        ProcessMessagePtr message) {
    return false;
  }
};

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_CLIENT_H_
