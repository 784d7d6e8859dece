/*
 * Drives the GLib default main context until a predicate holds or a time guard runs out, and gives
 * the benches their millisecond and median figures. An optional drain callback runs before each
 * blocking wait and can suppress that wait when it found work.
 */
#include "bench/support/bench_loop.h"

#include <glib.h>

#include <algorithm>

namespace jrn::bench {

bool RunLoopUntil(const std::function<bool()>& done, int guard_seconds,
                  const std::function<bool()>& drain) {
  // The guard is checked only between loop turns, so it can be overshot by up to one turn.
  const auto end = Clock::now() + std::chrono::seconds(guard_seconds);
  // Wakes the blocking wait now and then so the guard is seen.
  const guint wake =
      g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!done()) {
    if (Clock::now() > end) {
      ok = false;
      break;
    }
    const bool worked = drain && drain();
    // done() is checked again because drain may have finished the work; blocking then would stall
    // until the next event or timer tick.
    if (!worked && !done()) g_main_context_iteration(nullptr, TRUE);
  }
  // Removes the wake timer so it does not keep firing after the loop returns.
  g_source_remove(wake);
  return ok;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // For an even count this takes the upper middle value: {1,2,3,4} gives index 2, which is 3. An
  // empty list gives 0.
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace jrn::bench
