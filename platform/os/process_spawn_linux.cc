/*
 * Starts programs with posix_spawn on Linux and waits for them by polling waitpid. SpawnProcess
 * checks the program and folder with access before spawning so errors come back at once, then
 * builds file actions for the working folder and descriptor closing; WaitForChild reaps by id and
 * turns the status into an exit code.
 */
#include "platform/os/process_spawn.h"
#include "platform/os/spawn_attributes_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace jrn::platform {

bool SpawnProcess(const std::vector<std::string>& argv,
                  const std::string& working_dir, bool inherit_handles,
                  PROCESS_INFORMATION* info, bool own_session) {
  if (argv.empty() || argv[0].empty()) {
    errno = ENOENT;
    return false;
  }
  // posix_spawn reports a failed exec only through the child's exit status
  // with some C libraries; checking first gives the caller a real error.
  if (access(argv[0].c_str(), X_OK) != 0) return false;
  if (!working_dir.empty() && access(working_dir.c_str(), X_OK) != 0)
    return false;

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers point into the strings of |argv|, which must outlive posix_spawn; const_cast only
  // fits the exec signature.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  // Closing from 3 up leaves only descriptors 0 to 2; with |inherit_handles| every descriptor
  // without close-on-exec passes to the child.
  if (!inherit_handles) posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  InitChildSpawnAttributes(&attr, own_session ? POSIX_SPAWN_SETSID : 0);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return false;
  }
  if (info) {
    info->dwProcessId = static_cast<uint32_t>(pid);
    // On Linux the main thread's id equals the process id, so both fields hold pid.
    info->dwThreadId = static_cast<uint32_t>(pid);
  }
  return true;
}

int WaitForChild(uint32_t pid, int timeout_ms) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    if (r == static_cast<pid_t>(pid)) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (r < 0 && errno != EINTR) return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // A negative nanosecond difference is absorbed by the seconds term; e.g. from 1.9 s to 2.1 s
    // gives 1000 - 800 = 200 ms.
    long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (timeout_ms >= 0 && elapsed >= timeout_ms) return -1;
    // Sleeps 10 ms between checks; a negative timeout never ends the loop by time.
    poll(nullptr, 0, 10);
  }
}

}  // namespace jrn::platform
