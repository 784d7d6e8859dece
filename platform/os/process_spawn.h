// Starting child programs with an argument vector (posix_spawn, never a
// shell), and waiting for them.
#ifndef JRN_PLATFORM_OS_PROCESS_SPAWN_H_
#define JRN_PLATFORM_OS_PROCESS_SPAWN_H_

#include <cstdint>
#include <string>
#include <vector>

namespace jrn::platform {

// What CreateProcess returns; there are no handles to close on Linux. A
// child that is never waited for is reaped by init once the launcher exits.
struct PROCESS_INFORMATION {
  uint32_t dwProcessId = 0;
  uint32_t dwThreadId = 0;
};

// Starts argv[0] (a path) with |argv| in |working_dir| (empty: the caller's).
// Without |inherit_handles| the child gets only standard input, output and
// error. False with errno set when the program could not be started (the
// exec failure of a missing or non-executable file is reported here too).
// With |own_session| the child leads a session of its own, so that what
// ends the caller's process group or terminal (a hang-up, a kill of the
// group) does not end it: for programs that must outlive the caller.
bool SpawnProcess(const std::vector<std::string>& argv,
                  const std::string& working_dir, bool inherit_handles,
                  PROCESS_INFORMATION* info, bool own_session = false);

// Waits up to |timeout_ms| (-1: forever) for a child of this process.
// Its exit code, 128 + signal when killed, or -1 on time-out or error.
int WaitForChild(uint32_t pid, int timeout_ms);

// Runs |argv| (argv[0] a path) with standard input and error on /dev/null,
// collects its standard output through a pipe and waits for it. A child
// that writes more than |max_output| bytes or runs longer than
// |timeout_ms| is killed. True when it ended by itself within both bounds;
// |exit_code| is then its exit code (128 + signal when killed by one).
// For asking system tools (dpkg-query, dpkg-deb) short questions.
bool RunAndCapture(const std::vector<std::string>& argv, size_t max_output,
                   int timeout_ms, std::string* output, int* exit_code);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_PROCESS_SPAWN_H_
