/*
 * Runs a program with its standard output on a pipe, reads that pipe until end of file, a byte
 * limit or a deadline on the monotonic clock, and then reaps the child. The read loop and the reap
 * loop share one deadline and the within_bounds flag. A breach of either bound kills the child
 * with SIGKILL, and the call then reports ETIMEDOUT whichever bound was passed.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/process_spawn.h"
#include "platform/os/spawn_attributes_linux.h"

extern char** environ;

namespace jrn::platform {
namespace {

long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

int StatusToCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

bool RunAndCapture(const std::vector<std::string>& argv, size_t max_output,
                   int timeout_ms, std::string* output, int* exit_code) {
  output->clear();
  *exit_code = -1;
  // Checking access first makes a missing or non-executable argv[0] fail here with errno set,
  // before any pipe is made.
  if (argv.empty() || argv[0].empty() || access(argv[0].c_str(), X_OK) != 0) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The pipe is O_CLOEXEC, but dup2 clears that flag on descriptor 1, so the child keeps its
  // output end while closefrom drops everything from 3 up.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  InitChildSpawnAttributes(&attr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end, or read would never see end of file after the child
  // exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    errno = rc;
    return false;
  }

  const long deadline = NowMs() + timeout_ms;
  bool within_bounds = true;
  char buf[4096];
  for (;;) {
    long left = deadline - NowMs();
    if (left <= 0) {
      within_bounds = false;
      break;
    }
    pollfd pfd{fds[0], POLLIN, 0};
    int ready = poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = read(fds[0], buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of output
    // A chunk that would pass max_output is not appended at all; e.g. with max_output 5000, 4096
    // bytes kept and 1000 more read, the sum 5096 stops the loop.
    if (output->size() + static_cast<size_t>(n) > max_output) {
      within_bounds = false;
      break;
    }
    output->append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (!within_bounds) kill(pid, SIGKILL);

  // Output closed: the child is ending (or was killed); wait what is left
  // of the time, then end it.
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return false;
    if (within_bounds && NowMs() >= deadline) {
      within_bounds = false;
      kill(pid, SIGKILL);
    }
    poll(nullptr, 0, 5);
  }
  if (!within_bounds) {
    errno = ETIMEDOUT;
    return false;
  }
  *exit_code = StatusToCode(status);
  return true;
}

}  // namespace jrn::platform
