// A browser on a WebKitWebView. Engine UI (GTK main) thread only, except
// SendProcessMessage.
#ifndef JRN_PLATFORM_ENGINE_WEBKIT_BROWSER_WEBKIT_H_
#define JRN_PLATFORM_ENGINE_WEBKIT_BROWSER_WEBKIT_H_

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <deque>
#include <chrono>

#include "platform/engine/browser.h"
#include "platform/engine/client.h"

namespace jrn::engine {

// Declared ahead so a frame can point back at its browser.
class BrowserWebKit;

// The browser-process view of one frame: operations travel to the web
// process; the URL is the last one the frame reported.
class FrameWebKit : public Frame {
 public:
  // The frame keeps only a weak pointer to its browser. The browser holds its frames through
  // shared pointers, so a strong back pointer would form a cycle and neither would ever be freed.
  FrameWebKit(std::weak_ptr<BrowserWebKit> browser, int32_t id, bool is_main)
      : browser_(std::move(browser)), id_(id), is_main_(is_main) {}
  int32_t GetIdentifier() const override { return id_; }
  std::string GetURL() const override;
  bool IsMain() const override { return is_main_; }
  bool IsValid() const override;
  void LoadURL(const std::string& url) override;
  void ExecuteJavaScript(const std::string& code, const std::string& script_url,
                         int start_line) override;

  void set_url(const std::string& url) { url_ = url; }
  // Lets a frame's identifier change after it is built, so GetIdentifier is not fixed for the
  // object's lifetime.
  void set_identifier(int32_t id) { id_ = id; }
  void Invalidate() { valid_ = false; }

 private:
  std::weak_ptr<BrowserWebKit> browser_;
  int32_t id_;
  bool is_main_;
  // Starts true. Within this class only Invalidate writes it, and only to false, so an invalid
  // frame never becomes valid again.
  bool valid_ = true;
  // Empty until set_url is first called.
  std::string url_;
};

// enable_shared_from_this lets the browser hand out weak pointers to itself, for example to
// frames. shared_from_this works only once a shared_ptr owns the object.
class BrowserWebKit : public Browser, public BrowserHost,
                      public std::enable_shared_from_this<BrowserWebKit> {
 public:
  // Takes a reference to |view|; Attach connects the signals.
  BrowserWebKit(WebKitWebView* view, std::shared_ptr<Client> client);
  ~BrowserWebKit() override;
  void Attach();

  // Browser
  int GetIdentifier() const override { return id_; }
  // One object implements both interfaces, so the host is the browser itself.
  BrowserHost* GetHost() override { return this; }
  FramePtr GetMainFrame() override;
  FramePtr GetFrame(int32_t identifier) override;
  std::vector<int32_t> GetFrameIdentifiers() override;
  bool CanGoBack() override;
  void GoBack() override;
  void Reload() override;
  // ProcessMessagePtr is taken by value, so the caller's pointer is moved in. Per the internal
  // message names, any name with the engine's prefix is refused.
  bool SendProcessMessage(ProcessId target, ProcessMessagePtr message) override;

  // BrowserHost
  void CloseBrowser(bool force_close) override;
  // The handle is the view pointer itself, so it is null once closed() is true.
  WindowHandle GetWindowHandle() const override { return view_; }
  void SetFocus(bool focus) override;
  void SetBounds(int x, int y, int width, int height) override;
  void ShowDevTools() override;
  void CloseDevTools() override;
  bool HasDevTools() const override;
  void SetDragHitTest(std::function<bool(int x, int y)> hit) override;

  WebKitWebView* view() const { return view_; }
  std::shared_ptr<Client> client() const { return client_; }
  // There is no separate closed flag: a null view_ is the closed state.
  bool closed() const { return view_ == nullptr; }
  void RunScript(int32_t frame_id, const std::string& code, const std::string& script_url,
                 int start_line);

 private:
  // GLib signal handlers are plain C function pointers, so these are static. The trailing gpointer
  // is the user data given when the signal was connected.
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                               GError* error, gpointer self);
  static gboolean OnTlsError(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                             GTlsCertificateFlags errors, gpointer self);
  static void OnUriChanged(GObject* view, GParamSpec* property, gpointer self);
  static void OnTitleChanged(GObject* view, GParamSpec* property, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void OnClose(WebKitWebView* view, gpointer self);
  static void OnDestroy(GtkWidget* widget, gpointer self);
  static void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason r,
                                     gpointer self);
  static void OnResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource,
                                    WebKitURIRequest* request, gpointer self);
  static gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean OnEnterFullscreen(WebKitWebView* view, gpointer self);
  static gboolean OnLeaveFullscreen(WebKitWebView* view, gpointer self);
  // Toplevel "configure-event" (data: the view): the view's size request
  // never stays above its window's size.
  static gboolean OnToplevelConfigure(GtkWidget* toplevel, GdkEventConfigure* event,
                                      gpointer view);
  static void OnLoadingChanged(GObject* view, GParamSpec* property, gpointer self);
  static gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                WebKitHitTestResult* hit, gpointer self);
  static gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);

  void ResourceFinished(const std::string& url, const HeaderMap& request_headers,
                        WebKitWebResource* resource);
  // Takes the engine's own messages as a name and GVariant parameters. The parameter layouts are
  // listed next to each "jrn-engine:" name.
  void HandleInternalMessage(const std::string& name, GVariant* parameters);
  void CloseNow();
  void SendOnThisThread(const std::string& name, GVariant* parameters);

  // Null means the browser is closed; closed() and GetWindowHandle both read it.
  WebKitWebView* view_;
  std::shared_ptr<Client> client_;
  int id_;
  std::shared_ptr<FrameWebKit> main_frame_;
  // Frames keyed by identifier; main_frame_ is held separately from this map.
  std::map<int32_t, std::shared_ptr<FrameWebKit>> frames_;
  // Empty until SetDragHitTest supplies a test.
  std::function<bool(int, int)> drag_hit_;
  bool closing_ = false;
  bool follows_toplevel_ = false;
  // Key events seen in the last second: type, keyval, keycode, time, state.
  using KeyStamp = std::tuple<int, guint, guint16, guint32, guint>;
  // steady_clock times are not moved by wall-clock changes, so the one-second age of each stored
  // key event can be measured from them.
  std::deque<std::pair<KeyStamp, std::chrono::steady_clock::time_point>> recent_keys_;  // a close was asked for: the page may not keep it open
};

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_WEBKIT_BROWSER_WEBKIT_H_
