// The crash handler: on a crash of any thread it writes a minidump to
// "Data/Dumps/" in the user data folder (GetUserDataDirW(), taken at
// Install), hands the dump path to a callback,
// starts the crash reporter "BugReport" with the executable's file name
// (unless the main window is closing) and ends the process with exit
// code 0. Installed during static initialisation, before main.
//
// The filter runs in signal context on the crashing thread: everything up
// to the closed dump file is async-signal-safe; the callback and the
// reporter's log line come after, guarded by a watchdog that still ends the
// process with 0 should they hang.
#ifndef COMMON_UTILS_MINI_DUMP_H_
#define COMMON_UTILS_MINI_DUMP_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/string_w.h"
#include "platform/os/crash_signals.h"

using jrn::base::StringW;

class CMiniDump {
 public:
  // Receives the dump path (also when no dump could be written).
  using CrashCallback = std::function<void(const StringW& dump_path)>;

  static constexpr size_t kMaxVersion = 64;   // units, terminator included
  static constexpr size_t kMaxChannel = 260;  // likewise
  static constexpr char kReporterName[] = "BugReport";

  // Copies the texts (cut to their limits), stores the callback, activates
  // the handler record, installs the filter and creates the dump lock.
  static void Install(const StringW& version, const StringW& channel,
                      CrashCallback callback);
  // Drops the callback (the shut-down calls it last, before the statics
  // the callback uses go); the filter and the record stay active, so a
  // later crash still leaves a dump and starts the reporter.
  static void Uninstall();
  // The filter; in the normal course it does not return.
  static long TopLevelFilter(const jrn::platform::CrashInfo* crash);

  // The main window's closing mark (set when its exit routine begins): a
  // crash after it starts no reporter. Any thread.
  static void SetMainWindowClosing(bool closing);
  static bool IsMainWindowClosing();

  // |module_folder| (the data folder, with its final '/') + "Data/Dumps/" + |exe_name| + "._"
  // + |version| + "_" + |channel| + "_" + |seconds| + ".dmp" into |out|.
  // Returns the length, or 0 when it does not fit. Async-signal-safe.
  static size_t MakeDumpPath(char* out, size_t capacity,
                             const char* module_folder, const char* exe_name,
                             const char* version, const char* channel,
                             int64_t seconds);
};

#endif  // COMMON_UTILS_MINI_DUMP_H_
