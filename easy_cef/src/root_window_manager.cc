/*
 * Keeps every root window of the process, creating each as a GTK root window and serving as its
 * delegate, so windows report activation, browser readiness and destruction back here. The window
 * list, the active window pointer and the active browser are guarded by lock_; close_events_ and
 * the all-closed receiver are used without it. BrowserReady creates one close event per browser
 * id. CloseRootWindow asks that browser to close and turns the engine's message loop until
 * WindowDestroyed marks the event, forcing the close after kCloseAnswerBoundMs. When the last
 * window is removed, the recorded browser delegate gets OnAllBrowsersClosed once.
 */
#include "easy_cef/src/root_window_manager.h"

#include <algorithm>
#include <chrono>

#include "easy_cef/src/client_request_context_handler.h"
#include "easy_cef/src/root_window_gtk.h"
#include "platform/engine/engine_log.h"

namespace jrn::easy_cef {

RootWindowManager::RootWindowManager() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::RootWindowManager::RootWindowManager";
}

RootWindowManager::~RootWindowManager() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::RootWindowManager::~RootWindowManager";
  // The windows are moved out under the lock and released only when this local goes out of scope,
  // after the lock has been let go.
  std::vector<std::shared_ptr<RootWindow>> windows;
  {
    std::lock_guard<std::mutex> hold(lock_);
    windows.swap(root_windows_);
    active_root_window_ = nullptr;
    active_browser_.reset();
  }
  request_context_.reset();
}

std::shared_ptr<RootWindow> RootWindowManager::CreateRootWindow(const RootWindowConfig& config) {
  // Taken only while no receiver is set; WindowDestroyed clears it when the set empties. With A
  // created by delegate D1 and then B by D2, D1 is told.
  if (!all_closed_receiver_) all_closed_receiver_ = config.browser_delegate;
  engine::BrowserSettings settings;
  settings.background_color = config.background_colour;
  auto window = std::make_shared<RootWindowGtk>();
  {
    std::lock_guard<std::mutex> hold(lock_);
    root_windows_.push_back(window);
    // Only a non-popup that is alone in the set becomes active here; any later window waits for
    // WindowActivated.
    if (!config.is_popup && root_windows_.size() == 1) active_root_window_ = window.get();
  }
  // Added first: a fast engine may already report the browser from Init.
  window->Init(this, config, settings);
  return window;
}

std::shared_ptr<RootWindow> RootWindowManager::GetRootWindowById(int id) const {
  // Id 0 never matches a window.
  if (id == 0) return nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& window : root_windows_) {
    // A window whose browser is already gone is skipped even when its id matches.
    if (window->GetBrowserId() == id && window->GetBrowser()) return window;
  }
  return nullptr;
}

void RootWindowManager::CloseRootWindow(int id) {
  auto window = GetRootWindowById(id);
  if (!window) return;
  engine::BrowserPtr browser = window->GetBrowser();
  if (!browser || !browser->GetHost()) return;
  // A close that lets the page answer first; the forced close comes later if it does not.
  browser->GetHost()->CloseBrowser(false);
  auto it = close_events_.find(id);
  // No event means BrowserReady never ran for this id, so there is nothing to wait on.
  if (it == close_events_.end()) return;
  // A copy of the event, so it stays alive even if WindowDestroyed erases or BrowserReady replaces
  // the map entry during the wait.
  std::shared_ptr<CloseEvent> event = it->second;
  // This frame holds no browser reference while the loop runs.
  browser.reset();
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  Clock::time_point forced_at;
  bool forced = false;
  // With a step of 100 ms, the forced close comes a little over 5000 ms in, and the wait is given
  // up about 2000 ms later.
  while (!event->signalled) {
    const auto now = Clock::now();
    if (!forced && now - started > std::chrono::milliseconds(kCloseAnswerBoundMs)) {
      // The page or the engine does not answer: close without asking.
      ENGINE_LOG(ERROR) << "jrn::easy_cef::CloseBrowser: browser [" << id
                        << "] did not close in time, closing it at once";
      forced = true;
      forced_at = now;
      // The browser is fetched again because the first reference was dropped and the window may
      // have let go of it.
      if (auto b = window->GetBrowser()) b->GetHost()->CloseBrowser(true);
      continue;
    }
    if (forced && now - forced_at > std::chrono::milliseconds(kForcedCloseBoundMs)) {
      ENGINE_LOG(ERROR) << "jrn::easy_cef::CloseBrowser: browser [" << id << "] never closed";
      break;
    }
    engine::DoMessageLoopWork(kCloseWaitStepMs);
  }
  // Looked up again and erased only if it is still the same event, so one that BrowserReady put in
  // meanwhile for this id is kept.
  it = close_events_.find(id);
  if (it != close_events_.end() && it->second == event) close_events_.erase(it);
}

size_t RootWindowManager::root_window_count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return root_windows_.size();
}

engine::BrowserPtr RootWindowManager::active_browser() const {
  std::lock_guard<std::mutex> hold(lock_);
  return active_browser_;
}

// One handler is created lazily and shared by every window; the window argument is not used.
std::shared_ptr<engine::RequestContextHandler> RootWindowManager::RequestContextFor(RootWindow*) {
  if (!request_context_) request_context_ = std::make_shared<ClientRequestContextHandler>();
  return request_context_;
}

void RootWindowManager::WindowDestroyed(RootWindow* window) {
  // The root window has already let go of its browser: the entry is found
  // by the identifier it had.
  auto event = close_events_.find(window->last_browser_id());
  if (event != close_events_.end()) {
    // A popup's entry is removed; for other windows the event is marked so a waiting
    // CloseRootWindow leaves its loop.
    if (window->IsPopup()) {
      close_events_.erase(event);
    } else {
      event->second->signalled = true;
    }
  }
  // Holds the window alive past its erasure so the object is released only when this function
  // returns, outside the lock.
  std::shared_ptr<RootWindow> keep;
  bool now_empty = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = std::find_if(root_windows_.begin(), root_windows_.end(),
                           [window](const auto& w) { return w.get() == window; });
    // A window not in the set returns here, so it never triggers the all-closed notice.
    if (it == root_windows_.end()) return;
    keep = *it;
    root_windows_.erase(it);
    if (active_root_window_ == window) {
      active_root_window_ = nullptr;
      active_browser_.reset();
    }
    now_empty = root_windows_.empty();
  }
  if (!now_empty) return;
  // Told once; the next root window's delegate is the next receiver, so a
  // delegate whose windows are all gone is never called later.
  BrowserDelegate* receiver = all_closed_receiver_;
  all_closed_receiver_ = nullptr;
  // The receiver is cleared before the call, so a window created from within OnAllBrowsersClosed
  // makes its own delegate the next receiver.
  if (receiver) receiver->OnAllBrowsersClosed();
}

void RootWindowManager::WindowActivated(RootWindow* window) {
  // Popups never become active, and activating the active window again changes nothing.
  if (window->IsPopup() || window == active_root_window_) return;
  active_root_window_ = window;
  std::lock_guard<std::mutex> hold(lock_);
  // May store a null browser if it is not ready yet; BrowserReady fills it in for the active
  // window.
  active_browser_ = window->GetBrowser();
}

void RootWindowManager::BrowserReady(RootWindow* window) {
  if (window == active_root_window_) {
    std::lock_guard<std::mutex> hold(lock_);
    active_browser_ = window->GetBrowser();
  }
  // Creates or replaces the entry for this browser id; a replaced event survives only in a
  // waiter's copy.
  close_events_[window->GetBrowserId()] = std::make_shared<CloseEvent>();
}

}  // namespace jrn::easy_cef
