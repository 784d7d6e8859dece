/*
 * Keeps one process-wide logger: a sink list with a minimum level per sink, plus a minimum for the
 * debug output, guarded by a recursive mutex. Every change recomputes g_min_level, the lowest of
 * those thresholds, which the LOG macros read without locking so they can skip a statement early.
 * A LogStatement builds a time, thread and source prefix in its constructor and collects operands
 * in its stream. On destruction it escapes the text into one line and delivers it to the debug
 * output and to each sink whose minimum the line reaches. Both ends save and restore errno.
 */
#include "base/logging.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "base/log_escape.h"
#include "platform/os/debug_output.h"
#include "platform/os/local_time.h"
#include "platform/os/thread_id.h"

namespace jrn::base {
namespace {

// Never destroyed: statements made while static objects are being torn down
// still find the logger.
struct Logger {
  std::recursive_mutex lock;  // a sink that logs from WriteLine must not deadlock
  int debug_min = 0;
  std::vector<std::pair<LogSink*, int>> sinks;
};

Logger& TheLogger() {
  static Logger* const logger = new Logger;
  return *logger;
}

// Relaxed ordering is enough because this value only decides whether a statement is built; the
// destructor rechecks each level under the lock.
std::atomic<int> g_min_level{0};

// Called with the logger lock held.
void RecomputeMinLevel(const Logger& logger) {
  // Starts from debug_min, so with no sinks the threshold is the debug level alone; for example,
  // debug 2 with sinks at 3 and 1 gives 1.
  int min = logger.debug_min;
  for (const auto& [sink, level] : logger.sinks) {
    if (level < min) min = level;
  }
  g_min_level.store(min, std::memory_order_relaxed);
}

const char* LevelLabel(int level) {
  switch (level) {
    case LS_SENSITIVE: return "[SENSITIVE] ";
    case LS_VERBOSE: return "[VERBOSE] ";
    case LS_INFO: return "[INFO] ";
    case LS_WARNING: return "[WARNING] ";
    case LS_ERROR: return "[ERROR] ";
    default: return "";
  }
}

// Keeps the text after the last '/' or '\\': "src\\base/x.cc" gives "x.cc", and a path ending in a
// separator gives "".
const char* BaseName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != 0; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

// Accepts and discards everything, so the operands of a suppressed statement still evaluate but
// build no text.
class NoopStreamBuf : public std::streambuf {
 protected:
  // not_eof reports success, so the stream never sets badbit.
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

void AddLogSink(LogSink* sink, int min_level) {
  Logger& logger = TheLogger();
  std::lock_guard<std::recursive_mutex> hold(logger.lock);
  bool listed = false;
  // A sink that is already listed only gets its new level, so it never receives a line twice.
  for (auto& [listed_sink, level] : logger.sinks) {
    if (listed_sink != sink) continue;
    level = min_level;
    listed = true;
  }
  if (!listed) logger.sinks.emplace_back(sink, min_level);
  RecomputeMinLevel(logger);
}

void SetDebugLogLevel(int level) {
  Logger& logger = TheLogger();
  std::lock_guard<std::recursive_mutex> hold(logger.lock);
  logger.debug_min = level;
  RecomputeMinLevel(logger);
}

int MinLogLevel() { return g_min_level.load(std::memory_order_relaxed); }

std::ostream& GetNoopStream() {
  static NoopStreamBuf* const buf = new NoopStreamBuf;
  static std::ostream* const stream = new std::ostream(buf);
  return *stream;
}

std::string ErrorText(ErrorSource source, unsigned long error) {
  if (source == ERRSRC_NONE) return {};
  char hex[16];
  // Masked to 32 bits because unsigned long may be wider; for example, 2 gives "[0x00000002]".
  std::snprintf(hex, sizeof(hex), "[0x%08X]", static_cast<unsigned>(error & 0xFFFFFFFFul));
  std::string text = hex;
  if (source == ERRSRC_ERRNO) {
    std::string message = platform::CrtErrorMessage(static_cast<int>(error));
    if (message.size() > 99) message.resize(99);
    text += " " + message;
  } else {
    const std::string message = platform::SystemErrorMessage(error);
    if (!message.empty()) text += " " + message;
  }
  return text;
}

LogStatement::LogStatement(const char* file, int line, int level,
                           ErrorSource source, unsigned long error)
    : level_(level) {
  // Saved first because the platform and stream calls below may change errno, and code after the
  // statement may still read it.
  const int saved_errno = errno;
  {
    Logger& logger = TheLogger();
    std::lock_guard<std::recursive_mutex> hold(logger.lock);
    // The line is skipped only when it is below the debug level and there are no sinks; with any
    // sink the line is built, and each sink filters it in the destructor.
    suppressed_ = level < logger.debug_min && logger.sinks.empty();
  }
  if (suppressed_) return;
  try {
    platform::SYSTEMTIME t{};
    platform::GetLocalTime(&t);
    char prefix[96];
    std::snprintf(prefix, sizeof(prefix), "[%04d/%02d/%02d %02u:%02u:%02u:%03u] [%lu] ",
                  t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                  t.wMilliseconds, platform::CurrentThreadId());
    stream_ << prefix << LevelLabel(level);
    if (file != nullptr) stream_ << '(' << BaseName(file) << ':' << line << "): ";
    if (source != ERRSRC_NONE) error_text_ = ErrorText(source, error);
  } catch (...) {
    suppressed_ = true;  // out of memory: the line is dropped, the caller goes on
  }
  errno = saved_errno;
}

std::string EscapeLogText(const std::string& text, size_t max_bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(std::min(text.size(), max_bytes) + 16);
  size_t i = 0;
  // The limit is checked before each input byte, so one escape can push the output up to three
  // bytes past max_bytes: with max 4, "abc\x01d" gives "abc\x01 [1 bytes cut]".
  for (; i < text.size() && out.size() < max_bytes; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Bytes 0x80 and above pass through unchanged, so UTF-8 text stays readable.
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  // N counts input bytes, not escaped output bytes.
  if (i < text.size()) out += " [" + std::to_string(text.size() - i) + " bytes cut]";
  return out;
}

// Every line passes here: service answers and other outside text can
// neither forge lines nor push the rotation's files out.
LogStatement::~LogStatement() {
  if (suppressed_) return;
  const int saved_errno = errno;
  try {
    std::string body = stream_.str();
    // The error text is joined before escaping, so it is cut and escaped together with the rest of
    // the line.
    if (!error_text_.empty()) body += " : " + error_text_;
    std::string text = EscapeLogText(body, kMaxLogLineBytes);
    text += '\n';
    Logger& logger = TheLogger();
    std::lock_guard<std::recursive_mutex> hold(logger.lock);
    // The debug output uses only debug_min, and each sink uses its own minimum; for example, a
    // level-1 line with debug_min 2 reaches only sinks set to 1 or lower.
    if (level_ >= logger.debug_min) platform::OutputDebugStringA(text.data(), text.size());
    for (const auto& [sink, min_level] : logger.sinks) {
      if (min_level <= level_) sink->WriteLine(text);
    }
  } catch (...) {
    // Logging never throws into its caller.
  }
  errno = saved_errno;
}

}  // namespace jrn::base
