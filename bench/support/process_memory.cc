/*
 * Snapshots every process in /proc with its parent and name, then walks down from a root pid. Each
 * process found is reported with its resident and proportional memory. The walk uses an explicit
 * stack, so descendants come out depth-first with the root first.
 */
#include "bench/support/process_memory.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace jrn::bench {

namespace {

// Parent of |pid| from /proc/PID/stat (the field after the parenthesised name).
int ParentOf(int pid, std::string* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  // Reads the whole stat line in one go, since the name in parentheses may itself hold spaces.
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // rfind for ')' keeps a name that contains ')' intact: "7 (a) b) S 1" gives the name "a) b".
  size_t open = stat.find('('), close = stat.rfind(')');
  // A process that has exited since the listing gives an empty read and is reported as -1.
  if (open == std::string::npos || close == std::string::npos) return -1;
  *name = stat.substr(open + 1, close - open - 1);
  // Skips ") " to reach the state letter and then the parent pid: "123 (bash) S 1 ..." yields S
  // and 1.
  std::istringstream rest(stat.substr(close + 2));
  char state;
  int ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

long Field(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Matches the first line that begins with |key|; stol skips the padding, so "VmRSS:    1234
    // kB" gives 1234.
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  // A missing file or key reads as 0, as for kernel threads without VmRSS.
  return 0;
}

}  // namespace

std::vector<ProcessMemory> ProcessTreeMemory(int root_pid) {
  std::map<int, std::pair<int, std::string>> all;  // pid -> (ppid, name)
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string n = entry.path().filename().string();
    // Only all-digit entries are processes; names such as "self" or "meminfo" are skipped.
    if (n.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string name;
    const int pid = std::stoi(n);
    const int ppid = ParentOf(pid, &name);
    // Processes whose stat could not be parsed are left out of the parent map.
    if (ppid >= 0) all[pid] = {ppid, name};
  }
  std::vector<ProcessMemory> tree;
  std::vector<int> pending{root_pid};
  while (!pending.empty()) {
    const int pid = pending.back();
    pending.pop_back();
    ProcessMemory m;
    m.pid = pid;
    // The root is reported even if it was not in the snapshot, named "?".
    m.name = all.count(pid) ? all[pid].second : "?";
    const std::string base = "/proc/" + std::to_string(pid);
    m.rss_kib = Field(base + "/status", "VmRSS:");
    m.pss_kib = Field(base + "/smaps_rollup", "Pss:");
    tree.push_back(m);
    // Scans the whole snapshot for each visited pid, so the walk is quadratic in the process
    // count.
    for (const auto& [child, info] : all) {
      if (info.first == pid) pending.push_back(child);
    }
  }
  return tree;
}

}  // namespace jrn::bench
