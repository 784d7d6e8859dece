/*
 * Keeps each thread's deadline in thread-local storage, so setting it on one thread never changes
 * another's.
 */
#include "Common/Utils/NetworkDeadline.h"

namespace network_deadline {
namespace {

thread_local std::optional<Clock::time_point> t_deadline;

}  // namespace

void SetForThisThread(std::optional<Clock::time_point> deadline) { t_deadline = deadline; }

std::optional<Clock::time_point> ForThisThread() { return t_deadline; }

}  // namespace network_deadline
