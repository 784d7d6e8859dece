// When the launcher's start-up steps happened, read back from its log
// lines ("[YYYY/MM/DD hh:mm:ss:mmm] [pid] [LEVEL] (file:line): text").
#ifndef JRN_BENCH_LAUNCHER_LAUNCHER_LOG_STEPS_H_
#define JRN_BENCH_LAUNCHER_LAUNCHER_LOG_STEPS_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace jrn::bench {

struct LogStep {
  std::string name;    // as printed
  std::string marker;  // text of the step's first log line
};

// The steps between the spawn and the first load end, in order.
const std::vector<LogStep>& StartUpSteps();

// Milliseconds from |spawn| (wall clock) to the first line of |log| that
// holds |marker|; nullopt when there is none.
std::optional<double> StepAfterSpawn(const std::string& log, const std::string& marker,
                                     std::chrono::system_clock::time_point spawn);

}  // namespace jrn::bench

#endif  // JRN_BENCH_LAUNCHER_LAUNCHER_LOG_STEPS_H_
