// Running processes from /proc (the tool-help snapshot of Windows).
#ifndef JRN_PLATFORM_OS_PROCESS_LIST_H_
#define JRN_PLATFORM_OS_PROCESS_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

namespace jrn::platform {

struct ProcessEntry {
  uint32_t pid = 0;
  // File name of the process's executable (/proc/PID/exe), or its
  // command name when the link cannot be read (another user's process).
  std::string image_name;
};

// Every process visible in /proc, in ascending id order (snapshot order).
std::vector<ProcessEntry> ListProcesses();
// Full path of the executable of |pid|; empty with errno set on failure.
// A " (deleted)" suffix of a replaced executable is removed.
std::string ProcessImagePath(uint32_t pid);
// Seconds since |pid| started (from /proc/PID/stat and /proc/uptime); -1
// when it cannot be read.
double ProcessRunningSeconds(uint32_t pid);
// SIGKILL; false with errno set when the process cannot be signalled.
bool KillProcess(uint32_t pid);
uint32_t CurrentProcessId();
// The descendants of this process that still run, parents before their
// children (an ended process its parent has not yet collected does not
// count, but its children do).
std::vector<uint32_t> RunningDescendantProcesses();

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_PROCESS_LIST_H_
