/*
 * Starts the launcher again from its program folder after a crash and logs whether it started,
 * with its process id when it did.
 */
#include "BugReport/program/launcher_restart.h"

#include "base/logging.h"
#include "platform/os/process_spawn.h"

namespace jrn::bugreport {

bool RestartLauncher(const std::string& program_dir, const std::string& executable) {
  std::string dir = program_dir;
  // Adds the separator only when it is missing, so "dir" and "dir/" give the same path.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  jrn::platform::PROCESS_INFORMATION info{};
  if (!jrn::platform::SpawnProcess({dir + executable}, dir, false, &info, true)) {
    LOG(ERROR) << "Crash report: " << executable << " could not be restarted";
    return false;
  }
  LOG(INFO) << "Crash report: " << executable << " restarted (pid " << info.dwProcessId << ")";
  return true;
}

}  // namespace jrn::bugreport
