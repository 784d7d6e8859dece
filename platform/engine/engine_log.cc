/*
 * Keeps one process-wide log destination behind a mutex: a file opened for the user alone, or a
 * forwarding function that takes finished lines instead. EngineLogMessage builds a line in the
 * form "[time:SEVERITY:file(line)] text" and, when it is destroyed, hands the line to the
 * forwarder if one is set, otherwise to the file. EngineLogEnabled is the gate the logging macro
 * checks before building any message.
 */
#include "platform/engine/engine_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace jrn::engine {

namespace {

struct LogState {
  std::mutex lock;
  std::FILE* file = nullptr;
  std::function<void(const std::string&)> forward;
  // DISABLE (99) is above every real severity, so nothing passes until InitEngineLog sets a lower
  // value.
  LogSeverity min_severity = LOGSEVERITY_DISABLE;
};

LogState& State() {
  static LogState* state = new LogState();  // outlives static destructors
  return *state;
}

const char* SeverityName(LogSeverity severity) {
  switch (severity) {
    case LOGSEVERITY_VERBOSE: return "VERBOSE";
    case LOGSEVERITY_WARNING: return "WARNING";
    case LOGSEVERITY_ERROR: return "ERROR";
    default: return "INFO";
  }
}

// DEFAULT and INFO are treated the same, both when filtering and when naming a severity.
LogSeverity Effective(LogSeverity severity) {
  return severity == LOGSEVERITY_DEFAULT ? LOGSEVERITY_INFO : severity;
}

// Both '/' and '\\' count as separators, so "a/b\\c.cc" gives "c.cc".
const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

// The log names pages, hosts and paths: the user's alone. Never through a
// link (another user's planted link would have us append to its target),
// never a FIFO or device; a file of ours an earlier run left open is
// tightened.
std::FILE* OpenPrivateLog(const std::string& path) {
  // O_NOFOLLOW makes the open fail on a link. O_NONBLOCK stops the open from waiting on a FIFO,
  // and O_NOCTTY stops a terminal device from becoming the controlling terminal. Mode 0600 applies
  // only when the file is created.
  const int fd = open(path.c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                      0600);
  if (fd < 0) return nullptr;
  struct stat info{};
  // The type is checked on the descriptor that was actually opened, not on the path, so a swap
  // after the open does not matter.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return nullptr;
  }
  constexpr mode_t kOthers = S_IRWXG | S_IRWXO;
  // Only a file owned by this user is tightened, and setuid, setgid and sticky bits are kept: mode
  // 0644 becomes 0600.
  if (info.st_uid == geteuid() && (info.st_mode & kOthers) != 0) {
    fchmod(fd, info.st_mode & 07777 & ~kOthers);
  }
  std::FILE* file = fdopen(fd, "a");
  // If fdopen fails, the descriptor is closed here because nothing else owns it yet.
  if (!file) close(fd);
  return file;
}

}  // namespace

void InitEngineLog(const std::string& path, LogSeverity min_severity) {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.file) std::fclose(s.file);
  // With an empty path the severity is still set, so a forwarder alone can carry the log.
  s.file = path.empty() ? nullptr : OpenPrivateLog(path);
  s.min_severity = Effective(min_severity);
}

void CloseEngineLog() {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.min_severity = LOGSEVERITY_DISABLE;
}

bool EngineLogEnabled(LogSeverity severity) {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  // A line passes only if there is somewhere to put it. For example, with the minimum at WARNING
  // (3), INFO (2) is dropped and ERROR (4) passes.
  return (s.file || s.forward) && Effective(severity) >= s.min_severity;
}

LogSeverity EngineLogSeverity() {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.min_severity;
}

void SetEngineLogForwarder(std::function<void(const std::string&)> forward) {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.forward = std::move(forward);
}

void WriteEngineLogLine(const std::string& line) {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.file) return;
  std::fwrite(line.data(), 1, line.size(), s.file);
  std::fflush(s.file);
}

EngineLogMessage::EngineLogMessage(const char* file, int line, LogSeverity severity) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  // The milliseconds are the epoch count taken modulo 1000, so they line up with the whole second
  // that time_t gives.
  int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "%02d%02d/%02d%02d%02d.%03d", tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  stream_ << '[' << stamp << ':' << SeverityName(Effective(severity)) << ':' << BaseName(file)
          << '(' << line << ")] ";
}

EngineLogMessage::~EngineLogMessage() {
  stream_ << '\n';
  const std::string line = stream_.str();
  std::function<void(const std::string&)> forward;
  {
    LogState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    // The forwarder is copied under the lock and called after the lock is released. A forwarder
    // that logs again, or calls WriteEngineLogLine, therefore does not deadlock on the mutex,
    // which is not recursive.
    forward = s.forward;
  }
  if (forward) {
    forward(line);
  } else {
    // Severity is not checked again here; the macro has already filtered before constructing the
    // message.
    WriteEngineLogLine(line);
  }
}

}  // namespace jrn::engine
