// The engine's own log (the browser library writes "debug.log" through it).
// A line: "[MMDD/HHMMSS.mmm:SEVERITY:file(line)] text". Statements below
// the configured severity cost nothing. Thread-safe.
#ifndef JRN_PLATFORM_ENGINE_ENGINE_LOG_H_
#define JRN_PLATFORM_ENGINE_ENGINE_LOG_H_

#include <functional>
#include <sstream>
#include <string>

namespace jrn::engine {

enum LogSeverity {
  LOGSEVERITY_DEFAULT = 0,  // INFO
  LOGSEVERITY_VERBOSE = 1,
  LOGSEVERITY_INFO = 2,
  LOGSEVERITY_WARNING = 3,
  LOGSEVERITY_ERROR = 4,
  LOGSEVERITY_DISABLE = 99,
};

// Opens (appends to) |path|; lines below |min_severity| are dropped. An
// empty path turns the file off. Later calls replace earlier ones.
void InitEngineLog(const std::string& path, LogSeverity min_severity);
void CloseEngineLog();
bool EngineLogEnabled(LogSeverity severity);
LogSeverity EngineLogSeverity();

// Replaces the file: finished lines go to |forward| instead (a sandboxed
// renderer hands them to the browser process). Null restores the file.
void SetEngineLogForwarder(std::function<void(const std::string& line)> forward);
// Appends an already formatted line to the file (forwarded lines).
void WriteEngineLogLine(const std::string& line);

class EngineLogMessage {
 public:
  EngineLogMessage(const char* file, int line, LogSeverity severity);
  ~EngineLogMessage();
  EngineLogMessage(const EngineLogMessage&) = delete;
  EngineLogMessage& operator=(const EngineLogMessage&) = delete;
  std::ostream& stream() { return stream_; }

 private:
  std::ostringstream stream_;
};

struct EngineLogVoidify {
  void operator&(std::ostream&) {}
};

}  // namespace jrn::engine

#define ENGINE_LOG(severity)                                                          \
  !::jrn::engine::EngineLogEnabled(::jrn::engine::LOGSEVERITY_##severity)             \
      ? (void)0                                                                       \
      : ::jrn::engine::EngineLogVoidify() &                                           \
            ::jrn::engine::EngineLogMessage(__FILE__, __LINE__,                       \
                                            ::jrn::engine::LOGSEVERITY_##severity)    \
                .stream()

#endif  // JRN_PLATFORM_ENGINE_ENGINE_LOG_H_
