// The browser library's one surface for the launcher: free functions that
// name browsers by their integer identifier, and the two delegate
// interfaces the application implements.
//
// Threads: every function runs on the window thread, which is also the
// engine's UI thread (the GTK main loop's thread), unless it says
// otherwise. Delegate operations are called on that same thread, from the
// engine's callbacks; the application posts to its own queue before it
// touches windows or waits (PostTaskToWindowThread), so a delegate never
// runs a nested wait. OnResourceLoadComplete may run on any thread.
#ifndef JRN_EASY_CEF_SRC_JRN_CEF_H_
#define JRN_EASY_CEF_SRC_JRN_CEF_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/kit/types.h"
#include "platform/os/variant.h"

namespace jrn::easy_cef {

// UTF-8 header name -> UTF-8 value; a name may repeat.
using HeaderMultimap = std::multimap<std::string, std::string>;

// One per window that hosts a browser; must outlive its browsers.
class BrowserDelegate {
 public:
  // The browser exists and can be found by |browser_id|.
  virtual void OnBrowserCreated(int browser_id) = 0;
  // A script context was created in a frame of the browser.
  virtual void OnContextCreated(int browser_id, int frame_id, const std::string& frame_url) {}
  // The browser is closed and its window torn down.
  virtual void OnBrowserClosed(int browser_id) = 0;
  // The process's last root window went away (the first delegate ever
  // seen is the one told).
  virtual void OnAllBrowsersClosed() {}
  // The page asked for a new window. True: the frame that asked loads
  // |target_url| itself; false drops it. No popup window is ever made.
  // |user_gesture|: a click or key press of the user's led to it, not a
  // script on its own.
  virtual bool OnOpenPopup(int browser_id, const std::string& target_url, bool user_gesture) {
    return true;
  }
  // Before any navigation (of any frame); true cancels it. |user_gesture|
  // as for OnOpenPopup.
  virtual bool OnBeforeBrowse(int browser_id, const std::string& url, bool user_gesture) {
    return false;
  }
  // The main frame's address changed.
  virtual void OnAddressChange(const std::string& url) {}
  // A resource finished with success. Any thread.
  virtual void OnResourceLoadComplete(int browser_id, const std::string& frame_url,
                                      const HeaderMultimap& request_headers,
                                      const HeaderMultimap& response_headers) = 0;
  virtual ~BrowserDelegate() = default;
};

// The frame behind a page call, as the engine reported it.
struct BridgeCaller {
  std::string origin;  // "scheme://host[:port]" of the frame's document
  bool main_frame = false;
  // False for a main frame the library's origin rule does not trust: its
  // call reaches a window only for names the window takes from its main
  // frame whatever the origin (AcceptsFromAnyMainFrame).
  bool trusted = true;
};

class PageDelegate {
 public:
  // Asked before OnJSNotify, for calls the library's origin rule let
  // through (SetBridgeOrigins); false drops the call. A window with a rule
  // of its own narrows it here.
  virtual bool AcceptsBridgeCaller(int browser_id, const BridgeCaller& caller) { return true; }
  // Names this window takes from its browser's main frame whatever origin
  // it has reached (e.g. a window's own close button after the page
  // redirected elsewhere); neither rule above applies to them. Only for
  // what acts on this window itself.
  virtual bool AcceptsFromAnyMainFrame(int browser_id, const std::string& first) { return false; }
  // The page called KemoApp.JSNotifyCppFunc(first, ...rest). |first| is
  // UTF-8 ("" when it was no string).
  virtual void OnJSNotify(int browser_id, const std::string& first,
                          const platform::VariantList& rest) = 0;
  // A frame finished loading.
  virtual void OnLoadEnd(int browser_id, int frame_id, const std::string& frame_url) = 0;
  virtual void OnLoadStart(int browser_id, int frame_id, const std::string& frame_url) {}
  // A frame failed to load; -3 (aborted) never comes, nor -302 for a
  // "spotify:" frame.
  virtual void OnLoadError(int browser_id, int frame_id, int error_code,
                           const std::string& error_text, const std::string& failed_url) {}
  virtual ~PageDelegate() = default;
};

// --- Start and stop (launcher's main thread). ---

// Origins ("https://host[:port]") whose frames may use the page-script
// bridge, in every browser; each browser also trusts its own start
// address's origin. A call needs the calling frame's origin and its page's
// main frame's origin trusted; anything else is dropped with one log line.
// Before Initialize (the renderers get the list when they start).
void SetBridgeOrigins(const std::vector<std::string>& origins);
// The same, but only |top_origins| (and each browser's start address's)
// may be the main frame's origin: other trusted origins are trusted only
// as frames inside such a page.
void SetBridgeOrigins(const std::vector<std::string>& origins,
                      const std::vector<std::string>& top_origins);

// Website data (cookies, session cookies included, local storage,
// IndexedDB) lives in |folder|, the cache in the cache path given to
// ExecuteProcess; data an earlier version kept in the cache path moves
// over at the next start. Before Initialize.
void SetWebsiteDataFolder(const std::string& folder);

// Keeps cookies and cache on disk, records |enable_high_dpi|, then starts
// the engine (after MainContext::ExecuteProcess). False when the engine
// refuses or this is no browser process.
bool Initialize(const std::string& user_agent, bool enable_high_dpi,
                const std::string& log_file);
// After every browser closed: root windows, engine, context go; a later
// call starts from a fresh, uninitialised context.
void Shutdown();

// Starts what the first browser's load of |url| needs before that browser
// exists: a web process (the first browser runs in it), the network
// process, and for an https |url| its host's certificate check and a
// connection to its origin, opened from that web process. Nothing is
// shown and |url| itself is not asked for. After Initialize, UI thread.
void Prewarm(const std::string& url);

// --- Browsers. ---

// Packs (a, r, g, b) into ARGB; any -1 gives |default_argb|.
uint32_t PackColour(int alpha, int red, int green, int blue, uint32_t default_argb);

// Creates a browser filling (0, 0, width, height) of |parent| (a kit
// window's native child area, as PlaceHolder::GetHWND gives) and returns at
// once; the identifier arrives through BrowserDelegate::OnBrowserCreated.
// |use_osr| asks for off-screen drawing, which falls back to a windowed
// browser where it cannot be had; |osr_option| is the off-screen
// renderer's background image path. Both delegates must outlive the
// browser.
void CreateBrowser(kit::HWND parent, int width, int height, const std::string& url,
                   BrowserDelegate* browser_delegate, PageDelegate* page_delegate,
                   bool use_osr, const std::string& osr_option, int alpha, int red, int green,
                   int blue);
// Asks the browser to close and waits (bounded, the window thread's loop
// turning meanwhile) until it is gone.
void CloseBrowser(int browser_id);
void GoBack(int browser_id);
void LoadURL(int browser_id, const std::string& url);
// Opens the inspector in its own window when the engine has it.
void ShowDevTools(int browser_id);
void CloseDevTools(int browser_id);
void SetBound(int browser_id, int width, int height);
void SetFocus(int browser_id);
// Runs |script| in frame |frame_id|; true when the frame was found.
bool AppendJavascript(int browser_id, int frame_id, const std::string& script);
// Connections for |host| and every name of |hosts| go to |ip| while the
// page keeps the names (TLS still checks them).
void SetHostMapping(int browser_id, const std::string& ip, const std::string& host,
                    const std::vector<std::string>& hosts);
// Calls the page function registered as |function_name| with |variants|
// (may be null). True when handed to the engine. Any thread.
bool NotifyJS(int browser_id, const std::string& function_name,
              const platform::VariantList* variants);
// UTF-8 text of a VT_BSTR; "" for null, another type or a null string.
std::string VariantToUtf8(const platform::VARIANT* variant);

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_JRN_CEF_H_
