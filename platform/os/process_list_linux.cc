/*
 * Reads /proc on Linux to list processes, look up an executable path, compute how long a process
 * has run, kill by id and find this process's living descendants. Each query is a fresh directory
 * scan or file read, so a result may name processes that have since ended.
 */
#include "platform/os/process_list.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace jrn::platform {
namespace {

// Accepts only non-empty all-digit names that fit 32 bits, which leaves out entries such as self
// and sys; e.g. 4294967296 is refused at its last digit.
bool ParsePid(const char* name, uint32_t* pid) {
  if (!*name) return false;
  uint64_t value = 0;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > 0xFFFFFFFFu) return false;
  }
  *pid = static_cast<uint32_t>(value);
  return true;
}

std::string ReadLink(const std::string& path) {
  std::string buffer(4096, '\0');
  // readlink writes no terminator, so its returned count sets the length.
  ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
  if (n <= 0) return std::string();
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char kDeletedSuffix[] = " (deleted)";

// Takes its argument by value so the suffix is cut in place; a path that is only the suffix is
// kept, since the size must exceed the suffix's.
std::string StripDeleted(std::string path) {
  const size_t n = sizeof(kDeletedSuffix) - 1;
  if (path.size() > n && path.compare(path.size() - n, n, kDeletedSuffix) == 0)
    path.resize(path.size() - n);
  return path;
}

}  // namespace

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> list;
  DIR* dir = opendir("/proc");
  if (!dir) return list;
  while (dirent* entry = readdir(dir)) {
    uint32_t pid = 0;
    if (!ParsePid(entry->d_name, &pid)) continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    std::string image = StripDeleted(ReadLink(base + "/exe"));
    ProcessEntry item;
    item.pid = pid;
    if (!image.empty()) {
      item.image_name = BaseName(image);
    } else {
      // Kernel threads and other users' processes: the command name.
      std::ifstream comm(base + "/comm");
      // When comm cannot be read either, as for a process that ended after readdir, the entry is
      // left out.
      if (!std::getline(comm, item.image_name)) continue;
    }
    list.push_back(std::move(item));
  }
  closedir(dir);
  // readdir order is not numeric, so the list is sorted by id.
  std::sort(list.begin(), list.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return list;
}

std::string ProcessImagePath(uint32_t pid) {
  if (pid == 0) {
    errno = ESRCH;
    return std::string();
  }
  return StripDeleted(ReadLink("/proc/" + std::to_string(pid) + "/exe"));
}

double ProcessRunningSeconds(uint32_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (pid == 0 || !std::getline(stat_file, stat)) return -1;
  // The command name may hold blanks and parentheses: fields are counted
  // after its last ')'. The start time is field 22, field 3 comes first.
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  // Field 3 is the state just after ')'; tokens are read up to the 22nd, the start time in clock
  // ticks since boot, and the result is returned inside the loop, so falling out of it means the
  // line was short.
  for (int index = 3; index <= 22 && (fields >> field); ++index) {
    if (index != 22) continue;
    std::ifstream uptime_file("/proc/uptime");
    double uptime = 0;
    if (!(uptime_file >> uptime)) return -1;
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return -1;
    const double started = std::strtod(field.c_str(), nullptr) / static_cast<double>(ticks);
    // e.g. a start of 2500 ticks at 100 ticks per second is 25 s after boot; with an uptime of
    // 40.5 the process has run 15.5 s, and a start later than the uptime gives 0.
    return uptime >= started ? uptime - started : 0;
  }
  return -1;
}

bool KillProcess(uint32_t pid) {
  // pid_t is signed, so ids above its maximum are refused instead of being cast to a negative
  // value, which kill would take as a process group.
  if (pid == 0 || pid > 0x7FFFFFFFu) {
    errno = ESRCH;
    return false;
  }
  return kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

std::vector<uint32_t> RunningDescendantProcesses() {
  struct Entry {
    unsigned long parent = 0;
    bool running = false;
  };
  std::map<unsigned long, Entry> table;
  DIR* proc = opendir("/proc");
  if (!proc) return {};
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
    // The end pointer rejects names with trailing non-digits, and 0 covers names with no digits at
    // all.
    if (pid == 0 || *end != '\0') continue;
    std::ifstream stat_file(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat;
    if (!std::getline(stat_file, stat)) continue;
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string state;
    unsigned long parent = 0;
    if (!(fields >> state >> parent)) continue;
    // Zombie (Z) and dead (X) entries stay in the table so their children are still reached, but
    // they are not reported.
    table[pid] = Entry{parent, state != "Z" && state != "X"};
  }
  closedir(proc);
  std::vector<uint32_t> found;
  std::vector<unsigned long> level = {static_cast<unsigned long>(getpid())};
  // Breadth first; a process cannot be its own ancestor, so this ends.
  while (!level.empty()) {
    std::vector<unsigned long> next;
    // Each pass scans the whole table for children of the current level, which puts parents before
    // children; e.g. self 100, child 200, grandchild 300 takes three passes, the last finding
    // nothing.
    for (const auto& [pid, entry] : table) {
      if (std::find(level.begin(), level.end(), entry.parent) == level.end()) continue;
      next.push_back(pid);
      if (entry.running) found.push_back(static_cast<uint32_t>(pid));
    }
    level = std::move(next);
  }
  return found;
}

}  // namespace jrn::platform
