// A LogSink that keeps the lines it receives. Sinks are never removed from
// the logger, so tests create it once per process and leave it alive.
#ifndef JRN_TESTS_BASE_CAPTURE_SINK_H_
#define JRN_TESTS_BASE_CAPTURE_SINK_H_

#include <mutex>
#include <string>
#include <vector>

#include "base/logging.h"

namespace jrn::base {

class CaptureSink : public LogSink {
 public:
  void WriteLine(const std::string& line) override {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(line);
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace jrn::base

#endif  // JRN_TESTS_BASE_CAPTURE_SINK_H_
