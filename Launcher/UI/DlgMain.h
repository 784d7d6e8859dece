// The launcher's main window: a skin-drawn frame whose client area is the
// web client's browser. It builds the start address, hosts the plug-in,
// carries the tray icon, answers the page's business messages and runs the
// orderly exit.
//
// Threads: the window thread creates, uses and deletes it. The engine's
// delegate calls arrive on the same (GTK) thread but only store, post
// tasks or post messages; OnHandleVivOdorMsgReply runs on the plug-in's
// threads and only parses and posts. Its background threads share only a
// reference-counted state with it and are waited for at shut-down.
#ifndef LAUNCHER_UI_DLG_MAIN_H_
#define LAUNCHER_UI_DLG_MAIN_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "Common/UI/dlg_base.h"
#include "Common/UI/window_size_notify.h"
#include "Launcher/Logic/VivOdorHost.h"
#include "Launcher/Logic/VivOdorReplyCallback.h"
#include "Launcher/UI/DlgCustomService.h"
#include "Launcher/page_info_event.h"
#include "base/string_a.h"
#include "base/string_w.h"
#include "base/timer.h"
#include "easy_cef/src/jrn_cef.h"
#include "platform/tray/notify_icon.h"

class PlaceHolder;

class DlgMain : public DlgBase,
                public jrn::easy_cef::PageDelegate,
                public jrn::easy_cef::BrowserDelegate,
                public WindowSizeNotify,
                public CustomServiceClosedListener,
                public VivOdorReplyHandler {
 public:
  using UINT = jrn::kit::UINT;
  using WPARAM = jrn::kit::WPARAM;
  using LPARAM = jrn::kit::LPARAM;
  using LRESULT = jrn::kit::LRESULT;

  static constexpr char16_t kClassName[] = u"DlgMainBA9C3BC0_DOVUVUZI";
  static constexpr UINT WM_TRAY_NOTIFY = 2024;
  static constexpr UINT WM_FOCUS_BROWSER = 2026;
  static constexpr UINT WM_APP_EXIT = 2135;
  static constexpr UINT WM_ACTIVATE_MAIN = 7028;
  static constexpr UINT WM_SHOW_MAIN = 7526;
  // From the launcher's own threads after the window is up: the update
  // check found a newer build late; the channel answered. Both re-check
  // what they announce, so a copy from elsewhere changes nothing.
  static constexpr UINT WM_LATE_UPDATE = 2136;
  static constexpr UINT WM_CHANNEL_ANSWER = 2137;
  static constexpr WPARAM kCloseBrowserCode = 8888;
  static constexpr WPARAM kDestroyCode = 9999;
  static constexpr WPARAM SC_MINIMIZE = 0xF020;
  static constexpr int kNormalWidth = 1400;
  static constexpr int kNormalHeight = 850;

  // Window thread. Starts the plug-in on its loader thread.
  // |page_last_modified| gives the start-up probe's "Last-Modified" (empty
  // until it has come); it is read when the browser is created.
  DlgMain(std::shared_ptr<PageInfoEvent> page_info_event,
          std::function<std::string()> page_last_modified);
  ~DlgMain() override;

  // The one main window of the process, or null. Window thread.
  static DlgMain* Get();
  // Centres the main window at |width| x |height| inside its work area.
  // Window thread.
  static void OnWindowSize(int width, int height);

  // Kit overrides. Window thread.
  std::u16string GetWindowClassName() const override { return kClassName; }
  std::u16string GetSkinFile() const override { return u"main.xml"; }
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  LRESULT HandleCustomMessage(UINT message, WPARAM wparam, LPARAM lparam,
                              bool& handled) override;
  LRESULT OnSize(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;
  void OnFinalMessage(jrn::kit::HWND hwnd) override;
  void Notify(const jrn::kit::Notification& msg) override;
  // Escape and Enter are the page's keys (a text field, a video, a dialog
  // of its own): the window has no default action for them.
  LRESULT ResponseDefaultKeyEvent(WPARAM) override { return 0; }

  // PageDelegate (engine's thread: post only).
  void OnJSNotify(int browser_id, const std::string& business_name,
                  const jrn::platform::VariantList& args) override;
  void OnLoadEnd(int browser_id, int frame_id, const std::string& frame_url) override;
  void OnLoadStart(int browser_id, int frame_id, const std::string& frame_url) override;
  void OnLoadError(int browser_id, int frame_id, int error_code, const std::string& error_text,
                   const std::string& failed_url) override;

  // BrowserDelegate (engine's thread: store and post only).
  void OnBrowserCreated(int browser_id) override;
  void OnBrowserClosed(int browser_id) override;
  void OnAllBrowsersClosed() override;
  bool OnOpenPopup(int browser_id, const std::string& target_url, bool user_gesture) override {
    return false;
  }
  bool OnBeforeBrowse(int browser_id, const std::string& url, bool user_gesture) override {
    return false;
  }
  void OnResourceLoadComplete(int browser_id, const std::string& frame_url,
                              const jrn::easy_cef::HeaderMultimap& request_headers,
                              const jrn::easy_cef::HeaderMultimap& response_headers) override {}

  // WindowSizeNotify. Window thread.
  void OnSizeChanged(const jrn::base::StringW& name) override;
  // CustomServiceClosedListener. Window thread.
  void OnCustomServiceClosed() override;
  // VivOdorReplyHandler. Any thread: parses and posts.
  void OnHandleVivOdorMsgReply(int32_t type, const char* data, int32_t length) override;

  // What the window decided and knows; window thread unless noted.
  const jrn::base::StringW& main_url() const { return main_url_; }
  const std::string& start_url() const { return start_url_; }
  int browser_id() const;  // any thread
  bool zoomed() const;     // any thread
  bool IsWindowZoomed() const;
  VivOdorHost& plugin_host() { return *plugin_host_; }
  const jrn::tray::NOTIFYICONDATAW& tray_data() const { return tray_data_; }
  bool tray_added() const { return tray_added_; }
  // The last tray menu shown (null once it is gone). Window thread.
  jrn::kit::HWND tray_menu_window() const;

  // A newer build found during the session waits for the next start: its
  // version, empty when none. Window thread.
  const std::string& waiting_update() const { return waiting_update_; }
  // The page asked to install the waiting update: once the window has
  // closed, the launcher hands over to the updater. Window thread.
  bool update_install_asked() const { return update_install_asked_; }

  // Applies |in_review| to the title, both icons, the log level and the
  // plug-in's base information at once when it differs from the mode they
  // show. Window thread.
  void ApplyReviewMode(bool in_review);

  // Where the process-wide marks start again (tests only).
  static void ResetProcessMarksForTesting();

 protected:
  // The launcher's one review mode (Launcher/Logic/ReviewMode.h).
  bool IsReviewMode() const override;
  // The "Logo" setting.
  jrn::base::StringW GetLogoPath() const override;

 private:
  struct Shared;
  class FocusTimer : public jrn::base::TimerBase {
   public:
    explicit FocusTimer(jrn::kit::HWND hwnd) : hwnd_(hwnd) {}
    void OnTimer() override;

   private:
    jrn::kit::HWND hwnd_;
  };

  void InitConfig();
  void OnWindowInit();
  void StartHttpDnsCheck(const std::string& encoded_setup_name);
  void ApplyHostMapping(const std::string& ip, const std::string& unused);
  static void DrainReplies(const std::shared_ptr<Shared>& shared);
  void ResizeBrowser();
  void RememberSize();
  void KeepOnScreen();
  void ExitApplication();
  void ShowAndRaise();
  void AddTrayIcon();
  void FillTrayRecord(bool clear_empty_tip);
  void OnLateUpdate();
  void NotifyUpdateReady();
  void InstallWaitingUpdate();
  void OnTrayNotify(WPARAM wparam, LPARAM lparam);
  void OnMenuClick(const char16_t* name);
  void ToggleMaxPage();
  void OpenCustomServiceTask(const jrn::platform::VariantList& args);
  void NotifyZoomed();
  void PostPluginEvent(int32_t event);
  void CentreAt(int width, int height);

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<PageInfoEvent> page_info_event_;  // kept, never waited for
  std::function<std::string()> page_last_modified_;
  std::string version_;  // ANSI
  jrn::base::StringW channel_;
  jrn::base::StringW main_url_;
  std::string main_host_;
  std::string encoded_setup_name_;
  std::string last_modify_;
  std::string start_url_;
  PlaceHolder* placeholder_ = nullptr;
  FocusTimer* focus_timer_ = nullptr;
  jrn::platform::TimerHandle focus_timer_handle_ = nullptr;
  std::shared_ptr<VivOdorHost> plugin_host_;
  std::atomic<bool> plugin_started_{false};
  int restore_width_ = 0;
  int restore_height_ = 0;
  jrn::tray::NOTIFYICONDATAW tray_data_;
  bool tray_added_ = false;
  jrn::kit::HWND tray_menu_ = nullptr;
  bool exiting_ = false;
  std::string waiting_update_;
  bool update_install_asked_ = false;
  bool climbing_ = false;
  // A mapping decided before the browser existed, applied when it comes.
  std::string pending_mapping_ip_;
  std::string pending_mapping_url_;
  bool mapping_pending_ = false;
};

#endif  // LAUNCHER_UI_DLG_MAIN_H_
