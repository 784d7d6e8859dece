/*
 * Starts the launcher and follows it until it reports itself started, using the start record the
 * launcher writes and the updater's own wait on its child. It also probes the launcher's
 * single-instance claim to tell whether a launcher is still running. Both waits poll every 100 ms
 * until a deadline.
 */
#include "Updater/launcher_start.h"

#include <chrono>
#include <thread>

#include "Common/Utils/UpdateState.h"
#include "Launcher/startup_steps.h"
#include "base/logging.h"
#include "platform/os/process_list.h"
#include "platform/os/process_spawn.h"

namespace jrn::updater {

bool StartLauncher(const std::string& program_dir, const std::string& exe_name, uint32_t* pid,
                   std::string* error) {
  // Trailing slashes are dropped, keeping a lone "/", so the path joins with a single slash.
  std::string folder = program_dir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string program = folder + "/" + exe_name;
  jrn::platform::PROCESS_INFORMATION info;
  // Starts with the folder as its working directory and in a session of its own.
  if (!jrn::platform::SpawnProcess({program}, folder, false, &info, /*own_session=*/true)) {
    LOG_ERRNO(INFO) << "Update: starting " << program << " failed";
    if (error) *error = "The launcher (" + program + ") could not be started.";
    return false;
  }
  LOG(INFO) << "Update: started " << program << ", pid " << info.dwProcessId;
  if (pid) *pid = info.dwProcessId;
  return true;
}

StartResult WaitForStarted(uint32_t pid, int timeout_ms) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const update_state::StartRecord record = update_state::ReadStartRecord();
    // Only a start record naming this very pid counts, so a record left by another launcher is not
    // taken for this one.
    if (record.state == update_state::StartRecord::kStarted &&
        record.pid == static_cast<long>(pid))
      return StartResult::kStarted;
    // A zero wait only looks: any answer other than -1 is taken as the child having ended and is
    // logged as its code.
    const int code = jrn::platform::WaitForChild(pid, 0);
    if (code != -1) {
      LOG(INFO) << "Update: the launcher ended before its window, code " << code;
      return StartResult::kEnded;
    }
    // The record and the child are looked at before the deadline is checked, so a timeout of 0
    // still gives one look.
    if (std::chrono::steady_clock::now() >= deadline) return StartResult::kTimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void EndLauncher(uint32_t pid) {
  // Waits up to 5 s only when the kill was sent, so a process that could not be killed is not
  // waited on.
  if (!jrn::platform::KillProcess(pid)) return;
  jrn::platform::WaitForChild(pid, 5000);
}

jrn::platform::InstanceClaim ClaimLauncherInstance(int timeout_ms) {
  using jrn::platform::InstanceClaim;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const InstanceClaim claim = jrn::platform::ClaimInstance(kInstanceEventName);
    // Both answers mean another launcher holds the claim and are retried; kFirst and kFailed end
    // the loop at once.
    const bool taken = claim == InstanceClaim::kAlreadyRunning ||
                       claim == InstanceClaim::kAccessDenied;
    if (!taken || std::chrono::steady_clock::now() >= deadline) return claim;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool WaitForLauncherToLeave(int timeout_ms) {
  const jrn::platform::InstanceClaim claim = ClaimLauncherInstance(timeout_ms);
  // The claim is only a probe here and is given up at once, so the next launcher can take it.
  if (claim == jrn::platform::InstanceClaim::kFirst)
    jrn::platform::ReleaseInstance(kInstanceEventName);
  // kFailed counts as gone too; false only when the claim was still held at the deadline.
  return claim == jrn::platform::InstanceClaim::kFirst ||
         claim == jrn::platform::InstanceClaim::kFailed;
}

}  // namespace jrn::updater
