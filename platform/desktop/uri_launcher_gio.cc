/*
 * Checks addresses and queues them for one lazily started worker thread, which opens each in turn
 * with GIO's default handler for its scheme. All shared state lives in one Launcher guarded by its
 * mutex: wake tells the worker of new work or of stopping, and idle tells of a finished launch or
 * a finished worker. Queue starts the worker on first use and caps the backlog. StopUriLauncher
 * clears the queue and waits a bounded time before joining or detaching; a static object's
 * destructor also runs it at exit. The gated overload runs Refusal before the gate, so a bad
 * address spends no token.
 */
#include "platform/desktop/uri_launcher.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/kit/display_backend.h"

namespace jrn::platform {
namespace {

// Never destroyed: a worker left running past StopUriLauncher's bound
// still finds its state.
struct Launcher {
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<std::string> pending;
  bool started = false;
  bool stopping = false;
  bool busy = false;
  bool worker_done = false;
  std::thread worker;
};

Launcher& State() {
  // Created on first use by whichever caller comes first, including the exit stopper's destructor.
  static Launcher* state = new Launcher;
  return *state;
}

void LaunchOne(const std::string& uri) {
  GError* error = nullptr;
  // The X11 backend is the launcher's own choice on a Wayland session; the
  // user's browser picks its backend itself.
  GAppLaunchContext* context = g_app_launch_context_new();
  if (kit::IsX11BackendForced()) g_app_launch_context_unsetenv(context, "GDK_BACKEND");
  // Finds the handler of x-scheme-handler/<scheme> in mimeapps.list and
  // spawns its Exec line as an argument vector.
  if (!g_app_info_launch_default_for_uri(uri.c_str(), context, &error)) g_clear_error(&error);
  g_object_unref(context);
}

void WorkerMain() {
  Launcher& s = State();
  std::unique_lock<std::mutex> hold(s.lock);
  for (;;) {
    // The predicate covers spurious wakeups; stopping wins over any work still pending.
    s.wake.wait(hold, [&] { return s.stopping || !s.pending.empty(); });
    if (s.stopping) break;
    std::string uri = std::move(s.pending.front());
    s.pending.pop_front();
    s.busy = true;
    // The lock is released during the launch, so Queue and StopUriLauncher are not held up by a
    // slow handler.
    hold.unlock();
    LaunchOne(uri);
    hold.lock();
    s.busy = false;
    // StopUriLauncher's wait rechecks worker_done on each of these notices.
    s.idle.notify_all();
  }
  s.worker_done = true;
  s.idle.notify_all();
}

// Stops the worker when the process ends normally.
struct ExitStop {
  ~ExitStop() { StopUriLauncher(2000); }
} g_exit_stop;

}  // namespace

bool IsWebUri(const std::string& uri) {
  // Any byte up to space, or DEL, rejects the address, so spaces, tabs and newlines never reach
  // the parser; bytes from 0x80 up pass.
  for (unsigned char c : uri)
    if (c <= 0x20 || c == 0x7F) return false;
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);  // always lower case
  const char* host = g_uri_get_host(parsed);
  // A null or empty host rejects the address.
  const bool web = scheme && (g_str_equal(scheme, "http") || g_str_equal(scheme, "https")) &&
                   host && *host;
  g_uri_unref(parsed);
  return web;
}

namespace {

// Why |uri| is refused, if it is.
std::optional<UriOpenResult> Refusal(const std::string& uri) {
  if (!IsWebUri(uri)) {
    // Tell a refused scheme apart from garbage for the caller's log.
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    bool other_scheme = false;
    if (parsed) {
      const char* scheme = g_uri_get_scheme(parsed);
      other_scheme = scheme && !g_str_equal(scheme, "http") && !g_str_equal(scheme, "https");
      g_uri_unref(parsed);
    }
    if (!other_scheme) {
      gchar* scheme = g_uri_parse_scheme(uri.c_str());
      if (scheme) {
        other_scheme = g_ascii_strcasecmp(scheme, "http") != 0 &&
                       g_ascii_strcasecmp(scheme, "https") != 0;
        g_free(scheme);
      }
    }
    return other_scheme ? UriOpenResult::kNotWeb : UriOpenResult::kMalformed;
  }
  return std::nullopt;
}

UriOpenResult Queue(const std::string& uri) {
  Launcher& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.stopping) return UriOpenResult::kStopped;
  // Counts only waiting launches; the one being run has already been popped.
  if (static_cast<int>(s.pending.size()) >= kMaxPendingUriLaunches)
    return UriOpenResult::kQueueFull;
  if (!s.started) {
    s.started = true;
    // Started once under the lock; after a stop it is never started again, because stopping stays
    // set.
    s.worker = std::thread(WorkerMain);
  }
  s.pending.push_back(uri);
  s.wake.notify_one();
  return UriOpenResult::kQueued;
}

}  // namespace

UriOpenResult OpenUriInDefaultBrowser(const std::string& uri) {
  if (const auto refusal = Refusal(uri)) return *refusal;
  return Queue(uri);
}

UriOpenResult OpenUriInDefaultBrowser(const std::string& uri, bool user_gesture,
                                      UriLaunchGate& gate) {
  if (const auto refusal = Refusal(uri)) return *refusal;
  switch (gate.Check(uri, user_gesture)) {
    case UriLaunchGate::Verdict::kLaunch: return Queue(uri);
    case UriLaunchGate::Verdict::kNoUserGesture: return UriOpenResult::kNoUserGesture;
    case UriLaunchGate::Verdict::kRepeated: return UriOpenResult::kRepeated;
    case UriLaunchGate::Verdict::kTooFast: return UriOpenResult::kTooFast;
  }
  // Reached only for a verdict outside the enum.
  return UriOpenResult::kTooFast;
}

const char* UriOpenResultText(UriOpenResult result) {
  switch (result) {
    case UriOpenResult::kQueued: return "queued";
    case UriOpenResult::kNotWeb: return "refused: not http or https";
    case UriOpenResult::kMalformed: return "refused: not a valid address";
    case UriOpenResult::kQueueFull: return "dropped: too many launches waiting";
    case UriOpenResult::kStopped: return "dropped: launcher stopped";
    case UriOpenResult::kNoUserGesture:
      return UriLaunchVerdictText(UriLaunchGate::Verdict::kNoUserGesture);
    case UriOpenResult::kRepeated: return UriLaunchVerdictText(UriLaunchGate::Verdict::kRepeated);
    case UriOpenResult::kTooFast: return UriLaunchVerdictText(UriLaunchGate::Verdict::kTooFast);
  }
  return "";
}

void StopUriLauncher(int timeout_ms) {
  Launcher& s = State();
  std::unique_lock<std::mutex> hold(s.lock);
  s.stopping = true;
  // Waiting launches are dropped, not run.
  s.pending.clear();
  s.wake.notify_all();
  // Returns at once if the worker never started, or if an earlier call already took the thread.
  if (!s.started || !s.worker.joinable()) return;
  const bool ended = s.idle.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                     [&] { return s.worker_done; });
  std::thread worker = std::move(s.worker);
  hold.unlock();
  // Joins only when the worker was seen to end; otherwise it is detached and finishes its launch
  // against the never-freed state.
  if (ended)
    worker.join();
  else
    worker.detach();
}

}  // namespace jrn::platform
