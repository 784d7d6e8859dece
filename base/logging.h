// Log statements: LOG(INFO) << "text" << 42;
// The level is compared with MinLogLevel() before any operand is evaluated.
// Lines go to standard error (the debugger output) and to every registered
// sink whose minimum the statement reaches. Thread-safe; never throws.
#ifndef JRN_BASE_LOGGING_H_
#define JRN_BASE_LOGGING_H_

#include <ostream>
#include <sstream>
#include <string>

#include "platform/os/last_error.h"

namespace jrn::base {

enum LogLevel : int {
  LS_SENSITIVE = 0,
  LS_VERBOSE = 1,
  LS_INFO = 2,
  LS_WARNING = 3,
  LS_ERROR = 4,
};

enum ErrorSource : int {
  ERRSRC_NONE = 0,
  ERRSRC_ERRNO = 1,   // a C run-time errno value
  ERRSRC_SYSTEM = 2,  // a system error code (platform::GetLastError)
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Receives one finished line, line feed included. Called under the logger
  // lock, one line at a time, in the order the statements end.
  virtual void WriteLine(const std::string& line) = 0;
};

// The sink list does not own |sink|; it must outlive every later statement.
// A sink added again keeps its one place and takes the new level.
void AddLogSink(LogSink* sink, int min_level);
void SetDebugLogLevel(int level);
int MinLogLevel();
std::ostream& GetNoopStream();

// One executed statement; delivers its line when destroyed.
class LogStatement {
 public:
  LogStatement(const char* file, int line, int level,
               ErrorSource source = ERRSRC_NONE, unsigned long error = 0);
  ~LogStatement();
  LogStatement(const LogStatement&) = delete;
  LogStatement& operator=(const LogStatement&) = delete;

  std::ostream& stream() { return suppressed_ ? GetNoopStream() : stream_; }

 private:
  std::ostringstream stream_;
  int level_;
  std::string error_text_;
  bool suppressed_ = false;
};

// Makes "cond ? (void)0 : voidify & stream" well-typed.
struct LogMessageVoidify {
  void operator&(std::ostream&) {}
};

// Text of an error value: "[0x%08X]" plus " " + message where there is one.
std::string ErrorText(ErrorSource source, unsigned long error);

}  // namespace jrn::base

#define LOG_LEVEL_EX(level, source, error)                                  \
  !((level) >= ::jrn::base::MinLogLevel())                                  \
      ? (void)0                                                             \
      : ::jrn::base::LogMessageVoidify() &                                  \
            ::jrn::base::LogStatement(__FILE__, __LINE__, (level), (source), \
                                      (error))                              \
                .stream()

#define LOG_LEVEL(level) LOG_LEVEL_EX(level, ::jrn::base::ERRSRC_NONE, 0)
#define LOG(sev) LOG_LEVEL(::jrn::base::LS_##sev)
#define LOG_LASTERROR(sev)                          \
  LOG_LEVEL_EX(::jrn::base::LS_##sev, ::jrn::base::ERRSRC_SYSTEM, \
               ::jrn::platform::GetLastError())
#define LOG_ERRNO(sev) \
  LOG_LEVEL_EX(::jrn::base::LS_##sev, ::jrn::base::ERRSRC_ERRNO, errno)

#endif  // JRN_BASE_LOGGING_H_
