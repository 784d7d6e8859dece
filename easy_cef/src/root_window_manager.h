// Every root window of the process, the request context they share, the
// close events CloseBrowser waits on and the receiver of
// OnAllBrowsersClosed. Created by MainContext::Initialize, deleted by
// Shutdown, on the window thread (the engine's UI thread). The set of
// root windows and the active browser are guarded by one lock, so lookups
// work from any thread (NotifyJS).
#ifndef JRN_EASY_CEF_SRC_ROOT_WINDOW_MANAGER_H_
#define JRN_EASY_CEF_SRC_ROOT_WINDOW_MANAGER_H_

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "easy_cef/src/root_window.h"

namespace jrn::easy_cef {

class RootWindowManager : public RootWindow::Delegate {
 public:
  // CloseRootWindow's steps and bounds: the engine answers a close within
  // the first bound or is made to close at once; a close that does not
  // end even then is given up.
  static constexpr int kCloseWaitStepMs = 100;
  static constexpr int kCloseAnswerBoundMs = 5000;
  static constexpr int kForcedCloseBoundMs = 2000;

  RootWindowManager();
  ~RootWindowManager() override;

  // Window thread. The first browser delegate seen since the set was last
  // empty becomes the receiver of OnAllBrowsersClosed.
  std::shared_ptr<RootWindow> CreateRootWindow(const RootWindowConfig& config);
  // Any thread. The first root window whose browser exists and has |id|.
  std::shared_ptr<RootWindow> GetRootWindowById(int id) const;
  // Window thread. Asks the browser to close and waits (bounded, the
  // engine's events running meanwhile) until its root window is gone.
  void CloseRootWindow(int id);

  size_t root_window_count() const;
  engine::BrowserPtr active_browser() const;
  bool HasCloseEvent(int id) const { return close_events_.count(id) != 0; }

  // RootWindow::Delegate
  std::shared_ptr<engine::RequestContextHandler> RequestContextFor(RootWindow* window) override;
  void WindowDestroyed(RootWindow* window) override;
  void WindowActivated(RootWindow* window) override;
  void BrowserReady(RootWindow* window) override;

 private:
  // The manual-reset event of the design: set on the UI thread, waited on
  // by CloseRootWindow on the same thread with the loop turning.
  struct CloseEvent {
    bool signalled = false;
  };

  mutable std::mutex lock_;
  std::vector<std::shared_ptr<RootWindow>> root_windows_;
  RootWindow* active_root_window_ = nullptr;
  engine::BrowserPtr active_browser_;
  std::shared_ptr<engine::RequestContextHandler> request_context_;
  std::map<int, std::shared_ptr<CloseEvent>> close_events_;
  BrowserDelegate* all_closed_receiver_ = nullptr;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_ROOT_WINDOW_MANAGER_H_
