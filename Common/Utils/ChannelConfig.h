// The channel's review flag, fetched from the platform's API host.
// Until a fetch succeeds the launcher behaves as in review.
#ifndef COMMON_UTILS_CHANNEL_CONFIG_H_
#define COMMON_UTILS_CHANNEL_CONFIG_H_

#include "base/string_a.h"

using jrn::base::StringA;

class ChannelConfig {
 public:
  // True while the channel is in review. Fetches on first use and on every
  // later call until a fetch succeeds. Any thread; callers wait for one
  // another's request. A thread with a network deadline (NetworkDeadline.h)
  // waits at most until then and otherwise takes the flag as it stands.
  static bool IsChecking();
  // Sends a request now on a worker, unless an answer was accepted or one
  // is in flight, and returns at once; the next IsChecking waits for it
  // instead of asking again. So the start-up's requests share their round
  // trips instead of queueing. Any thread.
  static void BeginFetch();
  // True once an answer was accepted. Never asks. Any thread.
  static bool HasAnswer();
  // Waits for the request in flight, if any, and the thread that ran it,
  // at most |timeout_ms| (negative: as long as it takes); false when one
  // still runs. Shut-down, before libcurl's clean-up. Any thread.
  static bool WaitForRequests(int timeout_ms);
  // One request; true when the answer was accepted (changes the flag).
  // Callers hold no lock; IsChecking is the normal entry.
  static bool Fetch(const StringA& channel, const StringA& version);

  // Where the channel and version come from (the launcher's settings, in
  // the ANSI code page). Called outside the channel lock. Until one is set
  // nothing is asked and the channel stays in review. Any thread.
  using IdentitySource = void (*)(StringA* channel, StringA* version);
  static void SetIdentitySource(IdentitySource source);
  // Back to "not fetched, in review" (tests only).
  static void ResetForTesting();
};

#endif  // COMMON_UTILS_CHANNEL_CONFIG_H_
