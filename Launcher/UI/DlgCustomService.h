// The customer-service window: an outside provider's chat page in a small
// fixed-size window of its own, owned by the main window, with a browser of
// its own. At most one exists per process.
//
// Threads: everything runs on the window thread (which is also the
// engine's UI thread). The delegate operations only post to the window and
// call facade functions that never wait.
#ifndef LAUNCHER_UI_DLGCUSTOMSERVICE_H_
#define LAUNCHER_UI_DLGCUSTOMSERVICE_H_

#include <string>
#include <vector>

#include "Common/UI/dlg_base.h"
#include "Common/UI/window_size_notify.h"
#include "easy_cef/src/jrn_cef.h"
#include "platform/desktop/drop_log_budget.h"
#include "platform/desktop/uri_launcher.h"

class PlaceHolder;
namespace jrn::kit {
class GifAnim;
}

// What the chat window tells its owner (the main window).
class CustomServiceClosedListener {
 public:
  virtual ~CustomServiceClosedListener() = default;
  // The user closed the chat (its × button, "close_page", or the system's
  // close such as Alt+F4) and its browser is gone. Not called when the chat
  // is only hidden (−) nor when the launcher's exit closes it. Window thread.
  virtual void OnCustomServiceClosed() = 0;
};

class DlgCustomService : public DlgBase,
                         public WindowSizeNotify,
                         public jrn::easy_cef::PageDelegate,
                         public jrn::easy_cef::BrowserDelegate {
 public:
  static constexpr char16_t kClassName[] = u"DlgCustomService2020";
  static constexpr char16_t kSkinFile[] = u"custom_service.xml";
  static constexpr char16_t kTitle[] = u"在线客服";
  // wParam 1 shows the loading animation, anything else the browser.
  static constexpr jrn::kit::UINT WM_LOADING_DONE = 3024;
  // Hides the window ("min_page"); posted, so the page's call never waits.
  static constexpr jrn::kit::UINT WM_HIDE_CHAT = 3025;
  // WM_CLOSE codes: close the browser first / destroy at once.
  static constexpr jrn::kit::WPARAM kCloseBrowserFirst = 8888;
  static constexpr jrn::kit::WPARAM kDestroyNow = 9999;

  // Window thread. Creates the chat window on |url| (UTF-8) under |parent|
  // and shows it, or shows the one that exists again (its address kept).
  // |owner| may be null; it must outlive the window.
  static void OpenCustomService(jrn::kit::HWND parent, const std::string& url,
                                CustomServiceClosedListener* owner);
  // Window thread. The chat window that a request would show, or null.
  static DlgCustomService* Current();
  // Window thread. For the launcher's exit: hides the chat window, if any,
  // and posts it WM_CLOSE 8888 (browser first, then the window).
  static void CloseCurrent();

  // Address fragments whose pages leave the chat for the default browser
  // (the deployment's "[web] chat_link_fragments", comma-separated, read on
  // first use). Any thread.
  static std::vector<std::string> LinkFragments();
  // Replaces them (tests and tools). Any thread.
  static void SetLinkFragments(const std::vector<std::string>& fragments);

  // Tells the owner that the chat was closed (see CustomServiceClosedListener).
  void NotifyOwnerClosed();

  const std::string& url() const { return url_; }
  int browser_id() const { return browser_id_; }
  bool loaded() const { return loaded_; }

  // Kit overrides.
  std::u16string GetWindowClassName() const override { return kClassName; }
  std::u16string GetSkinFile() const override { return kSkinFile; }
  jrn::kit::LRESULT HandleMessage(jrn::kit::UINT message, jrn::kit::WPARAM wparam,
                                  jrn::kit::LPARAM lparam) override;
  void OnFinalMessage(jrn::kit::HWND hwnd) override;
  jrn::kit::LRESULT ResponseDefaultKeyEvent(jrn::kit::WPARAM key) override { return 0; }
  jrn::kit::LRESULT OnCreate(jrn::kit::UINT message, jrn::kit::WPARAM wparam,
                             jrn::kit::LPARAM lparam, bool& handled) override;
  void Notify(const jrn::kit::Notification& msg) override;

  // DlgBase: the "Logo" setting.
  jrn::base::StringW GetLogoPath() const override;

  // WindowSizeNotify.
  void OnSizeChanged(const jrn::base::StringW& name) override;

  // PageDelegate.
  bool AcceptsBridgeCaller(int browser_id, const jrn::easy_cef::BridgeCaller& caller) override;
  bool AcceptsFromAnyMainFrame(int browser_id, const std::string& first) override;
  void OnJSNotify(int browser_id, const std::string& name,
                  const jrn::platform::VariantList& args) override;
  void OnLoadEnd(int browser_id, int frame_id, const std::string& frame_url) override;

  // BrowserDelegate.
  void OnBrowserCreated(int browser_id) override;
  void OnContextCreated(int browser_id, int frame_id, const std::string& frame_url) override;
  void OnBrowserClosed(int browser_id) override;
  bool OnOpenPopup(int browser_id, const std::string& target_url, bool user_gesture) override;
  bool OnBeforeBrowse(int browser_id, const std::string& url, bool user_gesture) override;
  void OnAddressChange(const std::string& url) override;
  void OnResourceLoadComplete(int browser_id, const std::string& frame_url,
                              const jrn::easy_cef::HeaderMultimap& request_headers,
                              const jrn::easy_cef::HeaderMultimap& response_headers) override {}

 protected:
  DlgCustomService(const std::string& url, CustomServiceClosedListener* owner);
  ~DlgCustomService() override;

 private:
  // kAbandoned: the bounded close wait ended first; the object is never
  // freed, as the engine may still call it.
  enum class BrowserState { kNone, kCreating, kLive, kClosing, kClosed, kAbandoned };

  void OnWindowInit();
  void ShowLoading(bool loading);
  void CloseBrowserFirst();
  // Sends |url| to the default browser: http and https only, with the
  // user's gesture behind it, within launch_gate_'s rate.
  void OpenExternally(const std::string& url, bool user_gesture);
  // One line per launch; drops and refusals within drop_log_'s budget.
  void LogOpenResult(const std::string& url, jrn::platform::UriOpenResult result);

  std::string url_;
  CustomServiceClosedListener* owner_;
  PlaceHolder* placeholder_ = nullptr;
  jrn::kit::GifAnim* loading_ = nullptr;
  int browser_id_ = 0;
  bool loaded_ = false;
  BrowserState browser_state_ = BrowserState::kNone;
  bool close_requested_ = false;  // a close came while the browser was being made
  bool user_closed_ = false;      // "close_page" or the system's close
  bool owner_told_ = false;
  bool window_gone_ = false;
  bool in_create_ = false;
  // The address of the last navigation the user started; the address
  // change after it does not tell.
  std::string gesture_address_;
  jrn::platform::UriLaunchGate launch_gate_;
  jrn::platform::DropLogBudget drop_log_;
};

#endif  // LAUNCHER_UI_DLGCUSTOMSERVICE_H_
