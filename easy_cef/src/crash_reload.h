// What a browser does when its web process ends: load its current address
// again, at most kMaxReloads times within kWindow; past that, a local error
// page with a reload button, so a page that kills its process every time
// cannot keep the launcher busy, and the user is never left with a frozen
// picture.
#ifndef EASY_CEF_SRC_CRASH_RELOAD_H_
#define EASY_CEF_SRC_CRASH_RELOAD_H_

#include <chrono>
#include <deque>
#include <string>

namespace jrn::easy_cef {

class CrashReloadBound {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxReloads = 3;
  static constexpr std::chrono::seconds kWindow{60};

  // True (and counted) when a reload at |now| stays within the bound.
  bool Allow(Clock::time_point now);

 private:
  std::deque<Clock::time_point> reloads_;
};

// The error page as a data: address (an opaque origin: it never reaches the
// bridge). Its button loads |address|, which is passed as a script string
// with every character outside [A-Za-z0-9] escaped, so no address can
// change the page.
std::string CrashErrorPageUrl(const std::string& address);
bool IsCrashErrorPage(const std::string& url);

}  // namespace jrn::easy_cef

#endif  // EASY_CEF_SRC_CRASH_RELOAD_H_
