// Log statements of the code under test are built and escaped as usual but
// written nowhere: the terminal would slow a campaign a hundredfold.
#ifndef TESTS_FUZZ_QUIET_LOG_H_
#define TESTS_FUZZ_QUIET_LOG_H_

#include <string>

#include "base/logging.h"

namespace fuzz {

class NullSink : public jrn::base::LogSink {
 public:
  void WriteLine(const std::string&) override {}
};

inline bool QuietLog() {
  static bool done = [] {
    jrn::base::SetDebugLogLevel(1000);
    jrn::base::AddLogSink(new NullSink, jrn::base::LS_SENSITIVE);
    return true;
  }();
  return done;
}

}  // namespace fuzz

#endif  // TESTS_FUZZ_QUIET_LOG_H_
