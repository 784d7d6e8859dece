// How long a thread may wait for the platform's services. The window thread
// gets one deadline for everything before its window appears; a check that
// cannot answer by then takes its fallback. Threads without a deadline wait
// as long as the requests' own time-outs.
#ifndef COMMON_UTILS_NETWORK_DEADLINE_H_
#define COMMON_UTILS_NETWORK_DEADLINE_H_

#include <chrono>
#include <optional>

namespace network_deadline {

using Clock = std::chrono::steady_clock;

// The calling thread's deadline; none clears it. Calling thread only.
void SetForThisThread(std::optional<Clock::time_point> deadline);
// The calling thread's deadline, if it has one.
std::optional<Clock::time_point> ForThisThread();

}  // namespace network_deadline

#endif  // COMMON_UTILS_NETWORK_DEADLINE_H_
