// What may reach the user's default browser from a web page: only what the
// user asked for (a click or key press behind it), not the same address
// twice in a row, and at a bounded rate. A page that opens windows in a
// loop would otherwise start the browser dozens of times a second; the
// launcher's queue bounds only the backlog.
//
// Threads: one object belongs to one thread (the window thread).
#ifndef JRN_PLATFORM_DESKTOP_URI_LAUNCH_GATE_H_
#define JRN_PLATFORM_DESKTOP_URI_LAUNCH_GATE_H_

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace jrn::platform {

class UriLaunchGate {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Launches allowed at once, then one per |kRefill|.
  static constexpr int kBurst = 3;
  static constexpr std::chrono::milliseconds kRefill{1000};
  // The same address again within this time of its launch is dropped.
  static constexpr std::chrono::milliseconds kRepeatWindow{5000};

  enum class Verdict {
    kLaunch,
    kNoUserGesture,
    kRepeated,
    kTooFast,
  };

  explicit UriLaunchGate(Clock clock = std::chrono::steady_clock::now);

  // Whether |uri| may be launched now; a kLaunch counts against the rate
  // and starts |uri|'s repeat window. Drops cost nothing.
  Verdict Check(const std::string& uri, bool user_gesture);

 private:
  Clock clock_;
  double tokens_ = kBurst;
  std::chrono::steady_clock::time_point refilled_;
  // Addresses launched within the repeat window, with their launch time.
  std::map<std::string, std::chrono::steady_clock::time_point> recent_;
};

// "no user gesture", ... for log lines.
const char* UriLaunchVerdictText(UriLaunchGate::Verdict verdict);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_DESKTOP_URI_LAUNCH_GATE_H_
