// Memory of a process tree from /proc: this process and every descendant
// (the engine's web and network processes, through the sandbox launcher).
#ifndef JRN_BENCH_SUPPORT_PROCESS_MEMORY_H_
#define JRN_BENCH_SUPPORT_PROCESS_MEMORY_H_

#include <string>
#include <vector>

namespace jrn::bench {

struct ProcessMemory {
  int pid = 0;
  std::string name;
  long rss_kib = 0;  // resident set
  long pss_kib = 0;  // shared pages divided among their users
};

std::vector<ProcessMemory> ProcessTreeMemory(int root_pid);

}  // namespace jrn::bench

#endif  // JRN_BENCH_SUPPORT_PROCESS_MEMORY_H_
