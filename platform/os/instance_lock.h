// The single-instance event: a per-user lock file held with flock for the
// life of the process. The kernel drops the lock when the process ends, so
// nothing stale survives a crash.
#ifndef JRN_PLATFORM_OS_INSTANCE_LOCK_H_
#define JRN_PLATFORM_OS_INSTANCE_LOCK_H_

#include <string>

namespace jrn::platform {

enum class InstanceClaim {
  kFirst,           // this process holds the lock now
  kAlreadyRunning,  // another process holds it (ERROR_ALREADY_EXISTS)
  kAccessDenied,    // the lock file may not be opened (ERROR_ACCESS_DENIED)
  kFailed,          // anything else: the caller goes on as if first
};

// Any thread, once per name. The lock is not passed on to child processes.
InstanceClaim ClaimInstance(const std::u16string& name);
// Gives up a claim this process holds under |name|, so that a program it
// starts can take it while this process is still ending. No-op when none
// is held. Any thread.
void ReleaseInstance(const std::u16string& name);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_INSTANCE_LOCK_H_
