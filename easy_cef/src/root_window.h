// A root window: one browser in one place (a host's native area). It owns
// the browser window, passes its events to the application's delegates
// and answers lookups by browser identifier. Created on the window thread;
// events arrive on the engine's UI thread, which is the same thread here.
// GetBrowser and GetBrowserId may be called from any thread.
#ifndef JRN_EASY_CEF_SRC_ROOT_WINDOW_H_
#define JRN_EASY_CEF_SRC_ROOT_WINDOW_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "easy_cef/src/jrn_cef.h"
#include "platform/engine/browser.h"
#include "platform/engine/request_context_handler.h"
#include "platform/engine/runtime.h"

namespace jrn::easy_cef {

struct RootWindowConfig {
  // The host's native area (a kit handle); null would mean a window of
  // the root window's own, which this build does not make.
  engine::WindowHandle parent = nullptr;
  kit::RECT bounds;
  uint32_t background_colour = 0xFFFFFFFF;
  std::string off_screen_option;
  bool with_osr = false;
  bool is_popup = false;
  bool initially_hidden = false;
  kit::RECT source_bounds;
  std::string url;
  BrowserDelegate* browser_delegate = nullptr;
  PageDelegate* page_delegate = nullptr;
};

class RootWindow : public std::enable_shared_from_this<RootWindow> {
 public:
  // Implemented by the manager.
  class Delegate {
   public:
    virtual std::shared_ptr<engine::RequestContextHandler> RequestContextFor(RootWindow* window) = 0;
    virtual void WindowDestroyed(RootWindow* window) = 0;
    virtual void WindowActivated(RootWindow* window) = 0;
    virtual void BrowserReady(RootWindow* window) = 0;
    virtual ~Delegate() = default;
  };

  virtual ~RootWindow() = default;

  virtual void Init(Delegate* delegate, const RootWindowConfig& config,
                    const engine::BrowserSettings& settings) = 0;
  // mode 1 minimised, 2 maximised, else normal.
  virtual void Show(int mode) = 0;
  virtual void Hide() = 0;
  virtual void SetBounds(int x, int y, int width, int height) = 0;
  // Asks the browser to close (|force|: at once, without the page's say).
  virtual void Close(bool force) = 0;
  virtual void SetScaleFactor(float factor) {}
  virtual float GetScaleFactor() const { return 1.0f; }
  virtual engine::WindowHandle WindowHandle() const = 0;
  virtual bool UsesOffScreen() const = 0;
  virtual bool IsPopup() const = 0;

  // Any thread. The browser once created and until it is gone; else null.
  engine::BrowserPtr GetBrowser() const {
    std::lock_guard<std::mutex> hold(browser_lock_);
    return browser_;
  }
  // Any thread. The identifier of GetBrowser(), 0 without one.
  int GetBrowserId() const { return browser_id_.load(); }

  // The identifier the browser had, also after it is gone; 0 before.
  int last_browser_id() const { return last_browser_id_.load(); }

  BrowserDelegate* browser_delegate() const { return browser_delegate_; }
  PageDelegate* page_delegate() const { return page_delegate_; }

 protected:
  void SetBrowser(engine::BrowserPtr browser) {
    std::lock_guard<std::mutex> hold(browser_lock_);
    browser_ = std::move(browser);
    browser_id_ = browser_ ? browser_->GetIdentifier() : 0;
    if (browser_) last_browser_id_ = browser_id_.load();
  }

  bool with_osr_ = false;
  bool is_popup_ = false;
  Delegate* delegate_ = nullptr;
  BrowserDelegate* browser_delegate_ = nullptr;
  PageDelegate* page_delegate_ = nullptr;

 private:
  mutable std::mutex browser_lock_;
  engine::BrowserPtr browser_;
  std::atomic<int> browser_id_{0};
  std::atomic<int> last_browser_id_{0};
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_ROOT_WINDOW_H_
