// The start-up update check and the hand-over to the updater program.
// Window thread, before any window exists.
#ifndef LAUNCHER_LOGIC_UPDATE_CHECK_H_
#define LAUNCHER_LOGIC_UPDATE_CHECK_H_

#include <functional>
#include <string>
#include <vector>

#include "base/string_w.h"

using jrn::base::StringW;

constexpr int WM_APP_EXIT = 2135;
constexpr char16_t kUpdaterProgram[] = u"Update";  // "Update.exe" elsewhere

// True when an update is to be installed. On a thread with a network
// deadline (Common/Utils/NetworkDeadline.h) the check runs on a worker and
// counts as "no update for now" when it has not answered by then; the
// worker goes on, and a newer build it finds later is a late update.
bool CheckForUpdate();
// The same answer without the thread's deadline: waits for the check
// begun ahead (or one it starts) as long as its request's own time-outs
// allow. For a start that must know before its engine starts.
bool AwaitUpdateAnswer();
// Sends the check's request now, on a thread with a network deadline, so
// that other start-up work overlaps its wait; the next CheckForUpdate
// waits for this check instead of starting one. No-op without a deadline.
void BeginUpdateCheck();
// |on_update| runs once when a late update is found: on the check's worker,
// or at once when it was found already. Null stops further calls; it
// returns only after a call in progress has. Any thread.
void SetLateUpdateHandler(std::function<void()> on_update);
// True once a check that missed its caller's deadline found an update.
bool LateUpdateFound();
// Forgets a late update and its handler (tests only).
void ResetLateUpdateForTesting();
// Waits for the worker of a bounded check to end, at most |timeout_ms|
// (negative: as long as it takes); false when it still runs. Shut-down,
// before libcurl's clean-up. Any thread.
bool WaitForUpdateCheck(int timeout_ms);
// The text CheckForUpdate hands to CUpdateAgent::ParseArgs. Values are
// quoted (without their own quotes), so no value can carry another switch.
StringW BuildUpdateArguments();

// True (with a log line "update to <v> put off until ...") while the build
// the last check announced is put off after a failed or cancelled install
// (Common/Utils/UpdateState.h); a newer build is not.
bool AnnouncedUpdatePutOff();

// The updater's arguments, one switch per element: argv[0] is the program
// beside the executable, then -hwnd:0, -channel:, -ver:, -exename:,
// -quitmsgid:2135, -url:, -prod:, and the announced build: -newver:,
// -downloadurl:, -md5: (CUpdateAgent's NewestVersion, DownloadUrl,
// DownloadMd5; UTF-8).
std::vector<std::string> BuildUpdaterArgv();
// The same as one Windows-form command line, for the log.
StringW UpdaterCommandLine(const std::vector<std::string>& argv);
// Starts the updater in the launcher's folder without waiting for it.
// True when it runs.
bool StartUpdater();

#endif  // LAUNCHER_LOGIC_UPDATE_CHECK_H_
