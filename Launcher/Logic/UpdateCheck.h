// The start-up update check and the hand-over to the updater program.
// Window thread, before any window exists.
#ifndef LAUNCHER_LOGIC_UPDATE_CHECK_H_
#define LAUNCHER_LOGIC_UPDATE_CHECK_H_

#include <string>
#include <vector>

#include "base/string_w.h"

using jrn::base::StringW;

constexpr int WM_APP_EXIT = 2135;
constexpr char16_t kUpdaterProgram[] = u"Update";  // "Update.exe" elsewhere

// True when an update is to be installed. On a thread with a network
// deadline (Common/Utils/NetworkDeadline.h) the check runs on a worker and
// counts as "no update" when it has not answered by then; its late answer
// is dropped.
bool CheckForUpdate();
// Waits for the worker of a bounded check to end, at most |timeout_ms|
// (negative: as long as it takes); false when it still runs. Shut-down,
// before libcurl's clean-up. Any thread.
bool WaitForUpdateCheck(int timeout_ms);
// The text CheckForUpdate hands to CUpdateAgent::ParseArgs. Values are
// quoted (without their own quotes), so no value can carry another switch.
StringW BuildUpdateArguments();

// The updater's arguments, one switch per element: argv[0] is the program
// beside the executable, then -hwnd:0, -channel:, -ver:, -exename:,
// -quitmsgid:2135, -url:, -prod:.
std::vector<std::string> BuildUpdaterArgv();
// The same as one Windows-form command line, for the log.
StringW UpdaterCommandLine(const std::vector<std::string>& argv);
// Starts the updater in the launcher's folder without waiting for it.
// True when it runs.
bool StartUpdater();

#endif  // LAUNCHER_LOGIC_UPDATE_CHECK_H_
