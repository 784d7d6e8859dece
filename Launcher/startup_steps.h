// The launcher process's own start-up and shut-down steps, in the order
// main.cc calls them. Window thread unless a step says otherwise.
#ifndef LAUNCHER_STARTUP_STEPS_H_
#define LAUNCHER_STARTUP_STEPS_H_

#include <memory>

#include "Launcher/page_info_event.h"
#include "base/string_a.h"
#include "base/string_w.h"
#include "platform/kit/types.h"

using jrn::base::StringA;
using jrn::base::StringW;

constexpr char16_t kInstanceEventName[] = u"D3D1278A7268465999967F23C7D2644_DOVUVUZI";
constexpr char16_t kMainWindowClass[] = u"DlgMainBA9C3BC0_DOVUVUZI";
constexpr char16_t kMiniRunnerExitEvent[] = u"vornminirun_exit_event";
constexpr unsigned kShowWindowMessage = 7028;
constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 6.2; WOW64) DovuVuziClient/AppleWebKit/537.36 "
    "(KHTML, like Gecko) Chrome/49.0.2623.110 Safari/537.36";

// What the window thread may spend waiting for the platform's services
// before its window appears (update check, channel configuration).
constexpr int kPreWindowNetworkBudgetMs = 1200;

// The start-up's network budget: from its creation on, the window thread
// waits for the network at most until kPreWindowNetworkBudgetMs have
// passed; a check not answered by then takes its fallback. Window thread.
class PreWindowNetworkBudget {
 public:
  PreWindowNetworkBudget();
  // Waits for the requests as long as they take (their own time-outs bound
  // them), so that none outlives the entry point.
  ~PreWindowNetworkBudget();
  PreWindowNetworkBudget(const PreWindowNetworkBudget&) = delete;
  PreWindowNetworkBudget& operator=(const PreWindowNetworkBudget&) = delete;
  // Waits at most |timeout_ms| for the checks that were left running;
  // false when one still runs. Shut-down, before libcurl's clean-up.
  bool WaitForRequests(int timeout_ms);
};

// "type=renderer" or "type=utility" anywhere in the raw command line.
bool IsBrowserSubProcess(const StringW& command_line);

// A launcher that runs this long without a main window is taken as hung
// (start-up reaches the window within a few seconds).
constexpr double kStrayLauncherSeconds = 15;

// Ends a launcher left hanging: only when exactly two processes run this
// installation's executable (this one and one other; a launcher is one
// process here), no main window exists and the other one has run for at
// least kStrayLauncherSeconds, it is killed, then one second passes.
void TerminateStrayInstance();

// False when another launcher runs; it is then asked (message 7028) to show
// its window, unless |command_line| carries -wallpaper.
bool CheckSingleInstance(const StringW& command_line);

// Thread body: registers the file sink at the launcher's review mode's
// level (ERROR in review, else INFO); it follows later changes of the mode.
void InitLogging();

// How often the channel is asked in all after the window is up, while no
// answer has been accepted (the start-up's callers each asked again).
constexpr int kChannelAsks = 4;

// Thread body: asks the channel (without a deadline, with the requests'
// own time-outs and fallbacks) until an answer is accepted or
// kChannelAsks asks have failed; then |message| is posted to |window|,
// after an accepted answer and after the last failed ask alike (the review
// mode then counts as settled, provisional for good).
void AwaitChannelAnswer(jrn::kit::HWND window, unsigned message);

// Thread body: reads the main page's "Last-Modified" header into
// PageLastModified() and signals |event|.
void LastModifiedProbe(std::string user_agent, std::shared_ptr<PageInfoEvent> event);
// Written once by the probe; empty until then. Any thread.
StringA PageLastModified();

// Signals the mini-runner's exit event when "Game/minirun" runs from the
// launcher's installation.
void SignalMiniRunnerExit();

// The crash handler's report callback. Any thread, after a crash.
void OnDumpWritten(const StringW& dump_path);

#endif  // LAUNCHER_STARTUP_STEPS_H_
