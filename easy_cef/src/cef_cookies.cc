/*
 * Cookie-store adapters. The visitor copies each cookie with a value into a name-to-value map
 * converted from UTF-8. OnComplete and Wait form a one-shot event built from a mutex, a condition
 * variable and a flag: OnComplete raises the flag, and one successful Wait clears it.
 */
#include "easy_cef/src/cef_cookies.h"

#include <algorithm>
#include <chrono>

#include "base/string_conversions.h"
#include "platform/engine/engine_log.h"
#include "platform/engine/runtime.h"

namespace jrn::easy_cef {

CCefCookieVisitor::CCefCookieVisitor() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CCefCookieVisitor::CCefCookieVisitor";
}

CCefCookieVisitor::~CCefCookieVisitor() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CCefCookieVisitor::~CCefCookieVisitor";
}

bool CCefCookieVisitor::Visit(const engine::Cookie& cookie, int count, int total, bool*) {
  // Returns false to stop once count reaches total, and that cookie is not stored.
  if (count == total) return false;
  if (!cookie.value.empty()) {
    cookies_[base::Utf8ToWide(cookie.name)] = base::Utf8ToWide(cookie.value);
  }
  return true;
}

CCefCookierCompelet::CCefCookierCompelet() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CCefCookierCompelet::CCefCookierCompelet";
}

CCefCookierCompelet::~CCefCookierCompelet() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CCefCookierCompelet::~CCefCookierCompelet";
}

void CCefCookierCompelet::OnComplete() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CCefCookierCompelet::OnComplete";
  // Setting the flag under the lock means a waiter cannot miss it between its check and its wait.
  std::lock_guard<std::mutex> hold(lock_);
  done_ = true;
  cv_.notify_all();
}

bool CCefCookierCompelet::Wait(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> hold(lock_);
  while (!done_) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    // Blocking on the condition variable here would stall the loop that delivers OnComplete, so
    // the loop is pumped instead, at most 50 ms per turn. With 120 ms left a turn gets 50; with 10
    // ms left it gets 11.
    if (engine::IsUiThread()) {
      // The completion comes from this thread's loop: keep it turning.
      hold.unlock();
      engine::DoMessageLoopWork(std::min<int>(
          50, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1));
      hold.lock();
    } else {
      // Spurious wake-ups are covered because the loop checks the flag and the deadline again. A
      // timeout_ms of zero or less returns false at once unless the signal is already set.
      cv_.wait_until(hold, end);
    }
  }
  // Clearing the flag consumes the signal, so the next Wait needs a new OnComplete.
  done_ = false;
  return true;
}

}  // namespace jrn::easy_cef
