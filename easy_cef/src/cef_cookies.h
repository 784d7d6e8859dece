// Adapters for the engine's cookie store: a visitor that collects cookies
// into a table and a completion callback that signals an event. Nothing in
// the launcher drives them; they serve whoever needs the store. Engine UI
// thread (the window thread), except Wait's callers' other threads.
#ifndef JRN_EASY_CEF_SRC_CEF_COOKIES_H_
#define JRN_EASY_CEF_SRC_CEF_COOKIES_H_

#include <condition_variable>
#include <map>
#include <mutex>

#include "base/string_w.h"
#include "platform/engine/cookie.h"

namespace jrn::easy_cef {

class CCefCookieVisitor : public engine::CookieVisitor {
 public:
  CCefCookieVisitor();
  ~CCefCookieVisitor() override;

  // Stores the cookie's value under its name (a later one replaces an
  // earlier); skips cookies without a value; stops at count == total.
  bool Visit(const engine::Cookie& cookie, int count, int total, bool* delete_cookie) override;

  // Name -> value, UTF-16.
  const std::map<base::StringW, base::StringW>& cookies() const { return cookies_; }

 private:
  std::map<base::StringW, base::StringW> cookies_;
};

class CCefCookierCompelet : public engine::CompletionCallback {
 public:
  CCefCookierCompelet();
  ~CCefCookierCompelet() override;

  // Signals the event (automatic reset: one wait takes the signal).
  void OnComplete() override;
  // Waits up to |timeout_ms| for the signal and takes it. On the window
  // thread the engine's events keep running meanwhile (the completion
  // itself comes from there); elsewhere it blocks.
  bool Wait(int timeout_ms);

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool done_ = false;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_CEF_COOKIES_H_
