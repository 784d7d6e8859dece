// The benches' window-thread loop and their figures.
#ifndef JRN_BENCH_SUPPORT_BENCH_LOOP_H_
#define JRN_BENCH_SUPPORT_BENCH_LOOP_H_

#include <chrono>
#include <functional>
#include <vector>

namespace jrn::bench {

using Clock = std::chrono::steady_clock;

// Turns the GTK loop until |done| holds or |guard_seconds| pass (false
// then). |drain|, when given, runs first on every turn and says whether it
// did any work; the loop blocks for GTK events only when it did none.
bool RunLoopUntil(const std::function<bool()>& done, int guard_seconds,
                  const std::function<bool()>& drain = nullptr);

double Ms(Clock::duration d);
double Median(std::vector<double> values);

}  // namespace jrn::bench

#endif  // JRN_BENCH_SUPPORT_BENCH_LOOP_H_
