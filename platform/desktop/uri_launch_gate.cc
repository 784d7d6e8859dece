/*
 * Decides whether a page may launch an address. It requires a gesture, drops an address launched
 * within kRepeatWindow, and limits the rate with kBurst tokens refilled at one per kRefill.
 */
#include "platform/desktop/uri_launch_gate.h"

#include <algorithm>

namespace jrn::platform {

UriLaunchGate::UriLaunchGate(Clock clock) : clock_(std::move(clock)), refilled_(clock_()) {}

UriLaunchGate::Verdict UriLaunchGate::Check(const std::string& uri, bool user_gesture) {
  if (!user_gesture) return Verdict::kNoUserGesture;
  const auto now = clock_();
  // Expired entries are pruned on every gesture-backed check, so recent_ holds only launches
  // inside the window.
  for (auto it = recent_.begin(); it != recent_.end();) {
    if (now - it->second >= kRepeatWindow)
      it = recent_.erase(it);
    else
      ++it;
  }
  if (recent_.count(uri)) return Verdict::kRepeated;
  // A clock that went back refills nothing.
  if (now > refilled_) {
    const std::chrono::duration<double> elapsed = now - refilled_;
    const std::chrono::duration<double> refill = kRefill;
    // With 0 tokens, 2.5 s later gives 2.5 tokens; 10 s later gives the cap of 3.
    tokens_ = std::min<double>(kBurst, tokens_ + elapsed / refill);
    refilled_ = now;
  }
  // A refusal neither spends a token nor records the address.
  if (tokens_ < 1.0) return Verdict::kTooFast;
  tokens_ -= 1.0;
  recent_[uri] = now;
  return Verdict::kLaunch;
}

const char* UriLaunchVerdictText(UriLaunchGate::Verdict verdict) {
  switch (verdict) {
    case UriLaunchGate::Verdict::kLaunch: return "allowed";
    case UriLaunchGate::Verdict::kNoUserGesture: return "dropped: no user gesture";
    case UriLaunchGate::Verdict::kRepeated: return "dropped: same address again";
    case UriLaunchGate::Verdict::kTooFast: return "dropped: too many launches";
  }
  // Reached only for a value outside the enum.
  return "";
}

}  // namespace jrn::platform
