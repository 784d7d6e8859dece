// Reports a crash reporter could not send (no network, the collector
// down) wait in the dumps folder; the launcher hands them to the reporter
// at its next start.
#ifndef COMMON_UTILS_KEPT_CRASH_REPORTS_H_
#define COMMON_UTILS_KEPT_CRASH_REPORTS_H_

#include <string>

// True when |dumps_folder| holds a dump (a regular "*.dmp" file).
bool HasKeptCrashReports(const std::string& dumps_folder);

// When the user data folder's "Data/Dumps/" holds a dump, starts
// "BugReport --send-kept <executable file name>" beside the executable
// (no window; it sends what the user agreed to and applies the caps).
// Returns whether it started one.
bool StartReporterForKeptReports();

#endif  // COMMON_UTILS_KEPT_CRASH_REPORTS_H_
