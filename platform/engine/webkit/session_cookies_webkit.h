// Session cookies that outlive the process, as the settings' "persist
// session cookies" asks: restored before the first load, saved on a timer
// (a crash loses at most one interval) and at shut-down. Engine UI thread.
#ifndef JRN_PLATFORM_ENGINE_WEBKIT_SESSION_COOKIES_WEBKIT_H_
#define JRN_PLATFORM_ENGINE_WEBKIT_SESSION_COOKIES_WEBKIT_H_

#include <functional>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

namespace jrn::engine {

inline constexpr char kSessionCookieFileName[] = "session-cookies";
inline constexpr unsigned kSessionCookieSaveSeconds = 15;

class SessionCookieKeeper {
 public:
  // |calls_in_flight| counts this keeper's calls on |manager| until each
  // has its answer.
  SessionCookieKeeper(WebKitCookieManager* manager, std::string file,
                      std::shared_ptr<int> calls_in_flight);
  ~SessionCookieKeeper();  // stops the timer; saves nothing
  SessionCookieKeeper(const SessionCookieKeeper&) = delete;
  SessionCookieKeeper& operator=(const SessionCookieKeeper&) = delete;

  // Adds the file's cookies to the store; |done| runs once the store has
  // them all (from the main loop), then the timer starts.
  void Restore(std::function<void()> done);
  bool restored() const { return restored_; }
  // Saves now and turns the main loop until written (at most |timeout_ms|).
  void SaveAndWait(int timeout_ms);

 private:
  struct Pending;
  static void FinishRestoreStep(Pending* p);
  void Save(std::shared_ptr<bool> written);

  WebKitCookieManager* manager_;
  std::string file_;
  std::shared_ptr<int> calls_in_flight_;
  guint timer_ = 0;
  bool restored_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_WEBKIT_SESSION_COOKIES_WEBKIT_H_
