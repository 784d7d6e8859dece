// Hands web addresses to the desktop's default handler for their scheme
// (the user's browser), the way a file manager opens a link: looked up in
// mimeapps.list and started from its .desktop entry's Exec line as an
// argument vector, never through a shell.
//
// Threads: every function may be called from any thread. Launches run in
// order on one worker thread of this layer, so a slow desktop (a D-Bus
// activation, a handler that takes its time) never holds the caller.
#ifndef JRN_PLATFORM_DESKTOP_URI_LAUNCHER_H_
#define JRN_PLATFORM_DESKTOP_URI_LAUNCHER_H_

#include <string>

#include "platform/desktop/uri_launch_gate.h"

namespace jrn::platform {

enum class UriOpenResult {
  kQueued,       // handed to the worker; the launch itself is not reported
  kNotWeb,       // a scheme other than http or https (file:, javascript:, ...)
  kMalformed,    // not an absolute address with a host, or control characters
  kQueueFull,    // too many launches waiting; this one is dropped
  kStopped,      // after StopUriLauncher
  // Dropped by a UriLaunchGate:
  kNoUserGesture,
  kRepeated,
  kTooFast,
};

// Checks |uri| and queues it for the default handler of its scheme.
UriOpenResult OpenUriInDefaultBrowser(const std::string& uri);
// The same for an address a web page asked for: after the checks above,
// |gate| decides (a refused address stays refused for its own reason).
UriOpenResult OpenUriInDefaultBrowser(const std::string& uri, bool user_gesture,
                                      UriLaunchGate& gate);
// "queued", "not http(s)", ... for log lines.
const char* UriOpenResultText(UriOpenResult result);
// True for an absolute http or https address with a host (what
// OpenUriInDefaultBrowser accepts).
bool IsWebUri(const std::string& uri);
// Launches waiting at most; more are refused (a page that opens windows in
// a loop cannot flood the desktop with browser tabs).
constexpr int kMaxPendingUriLaunches = 8;

// Refuses later requests, drops waiting ones and waits up to |timeout_ms|
// for a running launch; the worker is left to end on its own after that.
// Also done at process exit.
void StopUriLauncher(int timeout_ms);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_DESKTOP_URI_LAUNCHER_H_
