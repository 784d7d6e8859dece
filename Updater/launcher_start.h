// Starting the launcher from the updater, and knowing that it came up: a
// launcher marks itself started (Common/Utils/UpdateState.h) once its
// window is shown.
#ifndef UPDATER_LAUNCHER_START_H_
#define UPDATER_LAUNCHER_START_H_

#include <cstdint>
#include <string>

#include "platform/os/instance_lock.h"

namespace jrn::updater {

// Starts |program_dir|/|exe_name| in its folder, in a session of its own
// (it outlives the updater). False with a plain reason.
bool StartLauncher(const std::string& program_dir, const std::string& exe_name, uint32_t* pid,
                   std::string* error);

enum class StartResult { kStarted, kEnded, kTimedOut };

// Waits until the launcher |pid| (a child of this process) marks itself
// started, ends, or |timeout_ms| pass.
StartResult WaitForStarted(uint32_t pid, int timeout_ms);

// Ends a launcher that did not come up.
void EndLauncher(uint32_t pid);

// Takes the launcher's single-instance claim for this process, trying
// again for up to |timeout_ms| while a launcher holds it (kAlreadyRunning
// or kAccessDenied, as the launcher reads them). The last answer: kFirst
// when held (ReleaseInstance gives it up), kFailed when it cannot be told.
jrn::platform::InstanceClaim ClaimLauncherInstance(int timeout_ms);

// Waits until no launcher of this user holds the single instance (or it
// cannot be told), at most |timeout_ms|: a launcher started while the one
// that handed over still ends would take itself for a second instance.
bool WaitForLauncherToLeave(int timeout_ms);

}  // namespace jrn::updater

#endif  // UPDATER_LAUNCHER_START_H_
