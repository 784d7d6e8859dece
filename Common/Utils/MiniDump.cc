#include "Common/Utils/MiniDump.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/logging.h"
#include "base/string_conversions.h"
#include "Common/Utils/Utils.h"
#include "platform/os/file_system.h"
#include "platform/os/last_error.h"
#include "platform/os/minidump_writer.h"
#include "platform/os/private_files.h"
#include "platform/os/signal_safe.h"

namespace safe = jrn::platform::signal_safe;

namespace {

constexpr size_t kPathCapacity = 4096;
constexpr unsigned kWatchdogSeconds = 10;

// The handler record, in static storage so the filter needs no allocation.
struct HandlerRecord {
  const jrn::platform::CrashInfo* crash = nullptr;
  char dump_path[kPathCapacity] = {};
  char module_folder[kPathCapacity] = {};  // with the final '/'
  // GetUserDataDirW() at install time: the filter cannot compute it.
  char data_folder[kPathCapacity] = {};
  char exe_name[kPathCapacity] = {};
  char reporter_path[kPathCapacity] = {};
  char version[CMiniDump::kMaxVersion * 4] = {};
  char channel[CMiniDump::kMaxChannel * 4] = {};
  std::atomic<CMiniDump::CrashCallback*> callback{nullptr};
  std::atomic_flag dump_lock = ATOMIC_FLAG_INIT;
};

HandlerRecord g_record;
std::atomic<HandlerRecord*> g_active_record{nullptr};
std::atomic<bool> g_main_window_closing{false};
std::atomic<bool> g_dump_written{false};
std::atomic<bool> g_watchdog_armed{false};
// This thread is inside the filter already (a fault of the filter itself).
thread_local bool t_in_filter = false;
std::atomic<bool> g_reporter_tried{false};

void CopyLimited(char* out, size_t out_capacity, const StringW& text,
                 size_t max_units) {
  StringW cut = text.GetLength() >= static_cast<int>(max_units)
                    ? text.Left(static_cast<int>(max_units) - 1)
                    : text;
  std::string utf8 = jrn::base::WideToUtf8(cut).str();
  safe::Append(out, out_capacity, 0, utf8.c_str());
}

// Several threads may crash at once: each writes its dump in turn. The
// waiters sleep, so the one writing keeps the processor.
void LockDump(HandlerRecord* record) {
  while (record->dump_lock.test_and_set(std::memory_order_acquire))
    safe::SleepMilliseconds(1);
}

void UnlockDump(HandlerRecord* record) {
  record->dump_lock.clear(std::memory_order_release);
}

// Writes the dump to |part_path| and renames it to |dump_path| once whole;
// a cut one is removed. 0, or the errno of the step that failed.
// Async-signal-safe.
int WriteWholeDump(const char* part_path, const char* dump_path,
                   const jrn::platform::CrashInfo& crash) {
  const int fd = safe::CreateFileForWrite(part_path);
  if (fd < 0) return safe::LastError();
  int error = 0;
  if (!jrn::platform::WriteMinidump(fd, crash)) error = safe::LastError();
  if (!safe::CloseFile(fd) && !error) error = safe::LastError();
  if (!error && !safe::RenameFile(part_path, dump_path)) error = safe::LastError();
  if (error) safe::RemoveFile(part_path);
  return error;
}

// Starts the reporter once, unless the main window is closing. True when
// this call made the attempt. Async-signal-safe.
bool TryStartReporter(bool* started, int* error) {
  HandlerRecord* record = g_active_record.load();
  if (!record || g_main_window_closing.load() || g_reporter_tried.exchange(true))
    return false;
  const char* argv[] = {record->reporter_path, record->exe_name, nullptr};
  *started = safe::StartProcess(argv, record->module_folder, error);
  return true;
}

// A callback stuck on a lock the crashed thread held, or faulting, must not
// cost the reporter: it is started before the process ends.
void StartReporterBeforeExit() {
  bool started = false;
  int error = 0;
  TryStartReporter(&started, &error);
}

}  // namespace

void CMiniDump::Install(const StringW& version, const StringW& channel,
                        CrashCallback callback) {
  HandlerRecord* record = &g_record;
  CopyLimited(record->version, sizeof(record->version), version, kMaxVersion);
  CopyLimited(record->channel, sizeof(record->channel), channel, kMaxChannel);

  char exe_path[kPathCapacity];
  size_t length = safe::ExecutablePath(exe_path, sizeof(exe_path));
  const char* slash = length ? strrchr(exe_path, '/') : nullptr;
  if (slash) {
    size_t folder_length = static_cast<size_t>(slash - exe_path) + 1;
    memcpy(record->module_folder, exe_path, folder_length);
    record->module_folder[folder_length] = '\0';
    safe::Append(record->exe_name, sizeof(record->exe_name), 0, slash + 1);
  }
  record->data_folder[0] = '\0';
  const std::string data_folder = jrn::base::WideToUtf8(GetUserDataDirW()).str();
  safe::Append(record->data_folder, sizeof(record->data_folder), 0,
               data_folder.empty() ? record->module_folder : data_folder.c_str());
  // The per-user state folder is the launcher's own to lay out, so an early
  // crash of a first run still keeps its dump there; beside the executable
  // "Data/" is the installation's (without it no dump is written).
  // Dumps hold the process's memory: their folder is the user's alone,
  // dumps an earlier version left open included.
  const std::string data = std::string(record->data_folder) + "Data";
  if (strcmp(record->data_folder, record->module_folder) != 0 ||
      jrn::platform::IsDirectory(data)) {
    jrn::platform::TightenPrivateTree(data + "/Dumps");
    jrn::platform::MakePrivateDirectories(data + "/Dumps");
  }
  size_t n = safe::Append(record->reporter_path, sizeof(record->reporter_path),
                          0, record->module_folder);
  safe::Append(record->reporter_path, sizeof(record->reporter_path), n,
               kReporterName);

  delete record->callback.exchange(
      callback ? new CrashCallback(std::move(callback)) : nullptr);
  g_active_record.store(record);
  jrn::platform::SetUnhandledExceptionFilter(&CMiniDump::TopLevelFilter);
  UnlockDump(record);
}

void CMiniDump::Uninstall() {
  // The callback object itself stays: a thread crashing right now may be
  // calling it. Later crashes still leave a dump and start the reporter.
  if (HandlerRecord* record = g_active_record.load())
    record->callback.store(nullptr);
}

void CMiniDump::SetMainWindowClosing(bool closing) {
  g_main_window_closing.store(closing);
}

bool CMiniDump::IsMainWindowClosing() { return g_main_window_closing.load(); }

size_t CMiniDump::MakeDumpPath(char* out, size_t capacity,
                               const char* module_folder, const char* exe_name,
                               const char* version, const char* channel,
                               int64_t seconds) {
  size_t n = safe::Append(out, capacity, 0, module_folder);
  n = safe::Append(out, capacity, n, "Data/Dumps/");
  n = safe::Append(out, capacity, n, exe_name);
  n = safe::Append(out, capacity, n, "._");
  n = safe::Append(out, capacity, n, version);
  n = safe::Append(out, capacity, n, "_");
  n = safe::Append(out, capacity, n, channel);
  n = safe::Append(out, capacity, n, "_");
  n = safe::AppendDecimal(out, capacity, n, seconds);
  n = safe::Append(out, capacity, n, ".dmp");
  if (n >= capacity) {
    if (capacity) out[0] = '\0';
    return 0;
  }
  return n;
}

long CMiniDump::TopLevelFilter(const jrn::platform::CrashInfo* crash) {
  HandlerRecord* record = g_active_record.load();
  if (!record) return jrn::platform::EXCEPTION_EXECUTE_HANDLER;
  // A fault inside the filter itself (a broken heap under the callback,
  // say) ends the process at once, once the reporter has been tried.
  if (t_in_filter) {
    StartReporterBeforeExit();
    safe::TerminateCurrentProcess(0);
  }
  t_in_filter = true;
  jrn::platform::UnblockCrashSignalsForThisThread();

  // This thread's own path: another crashing thread builds its own at the
  // same time, and the callback must get the dump this thread wrote.
  char dump_path[kPathCapacity];
  char folder[kPathCapacity];
  size_t n = safe::Append(folder, sizeof(folder), 0, record->data_folder);
  safe::Append(folder, sizeof(folder), n, "Data/Dumps/");
  LockDump(record);
  record->crash = crash;
  size_t path_length = MakeDumpPath(
      dump_path, sizeof(dump_path), record->data_folder, record->exe_name,
      record->version, record->channel, safe::SecondsSince1970());
  // Written under a temporary name and renamed once whole: a dump cut short
  // (a full disk, a file-size limit, the process ended meanwhile by another
  // crashing thread) never looks like a finished one.
  char part_path[kPathCapacity];
  int dump_error = 0;
  const size_t part_length =
      path_length ? safe::Append(part_path, sizeof(part_path),
                                 safe::Append(part_path, sizeof(part_path), 0, dump_path), ".part")
                  : sizeof(part_path);
  if (part_length >= sizeof(part_path)) {
    dump_error = ENAMETOOLONG;
  } else if (g_dump_written.load() && safe::PathExists(dump_path)) {
    // A dump another thread finished in the same second is kept.
  } else {
    if (!safe::PathExists(folder)) safe::MakeDirectory(folder);
    dump_error = WriteWholeDump(part_path, dump_path, *crash);
    if (!dump_error) g_dump_written.store(true);
  }
  safe::Append(record->dump_path, sizeof(record->dump_path), 0, dump_path);
  UnlockDump(record);

  // The dump is done with; what follows may allocate and take locks.
  if (!g_watchdog_armed.exchange(true))
    safe::ArmWatchdog(kWatchdogSeconds, 0, &StartReporterBeforeExit);
  if (dump_error) {
    jrn::platform::SetLastError(static_cast<unsigned long>(dump_error));
    LOG_LASTERROR(ERROR) << "Write Dump Error " << dump_path;
  }
  if (CrashCallback* callback = record->callback.load())
    (*callback)(jrn::base::Utf8ToWide(dump_path));

  bool started = false;
  int error = 0;
  if (TryStartReporter(&started, &error)) {
    jrn::platform::SetLastError(static_cast<unsigned long>(error));
    if (started) {
      LOG_LASTERROR(ERROR) << "Start Dumper Process Success ";
    } else {
      LOG_LASTERROR(ERROR) << "Start Dumper Process Error ";
    }
  }
  safe::TerminateCurrentProcess(0);
}
