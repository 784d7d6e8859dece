// Every log line of the test process, from the most detailed level on.
// Registered once (the logger keeps its sinks for the process's life).
#ifndef TESTS_NETWORK_LOG_CAPTURE_H_
#define TESTS_NETWORK_LOG_CAPTURE_H_

#include <mutex>
#include <string>
#include <vector>

#include "base/logging.h"

namespace jrn::test {

class LogCapture : public base::LogSink {
 public:
  static LogCapture& Get() {
    static LogCapture* capture = [] {
      auto* sink = new LogCapture();
      base::AddLogSink(sink, base::LS_SENSITIVE);
      base::SetDebugLogLevel(base::LS_SENSITIVE);
      return sink;
    }();
    return *capture;
  }

  void WriteLine(const std::string& line) override {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(line);
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.clear();
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  size_t Count(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    size_t n = 0;
    for (const std::string& line : lines_)
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }
  bool Contains(const std::string& text) { return Count(text) > 0; }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace jrn::test

#endif  // TESTS_NETWORK_LOG_CAPTURE_H_
