// Programs a test starts (launchers, trayer, Xvfb, a bus daemon, stand-ins):
// each leads a process group of its own and gets SIGKILL when the test
// process dies, and none writes to the test's own output, so a failed or
// crashed case leaves nothing running and nothing holding CTest's pipe.
// Spawn from the thread that outlives the child (the parent-death signal
// follows the spawning thread).
#ifndef JRN_TESTS_SUPPORT_CHILD_PROCESS_H_
#define JRN_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace jrn::test {

// A standard stream of the child: a descriptor of this process, or
// kNullStream for /dev/null.
constexpr int kNullStream = -1;

struct ChildStreams {
  int in = kNullStream;
  int out = kNullStream;
  int err = kNullStream;
  // Kept open across exec under its own number (Xvfb's -displayfd); -1 none.
  int keep = -1;
};

// Spawns |argv| (argv[0] a path, or a name looked up in PATH) with |env| as
// the leader of a new process group; its pid, or 0.
pid_t SpawnInOwnGroup(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const ChildStreams& streams);

// SIGKILL to every process of the group |leader| leads.
void KillGroup(pid_t leader);

// This process's environment, with |overrides| ("NAME=value") replacing or
// added to it.
std::vector<std::string> CurrentEnvironment(const std::vector<std::string>& overrides = {});

// A helper program whose standard output is read line by line; its whole
// group ends with the object.
class HelperProcess {
 public:
  struct Options {
    bool pipe_stdin = false;
    // Standard error appended here; "" for /dev/null.
    std::string stderr_file;
    // Empty: the current environment.
    std::vector<std::string> env;
  };

  HelperProcess() = default;
  ~HelperProcess() { Stop(); }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  bool Start(const std::vector<std::string>& argv, const Options& options);
  // The next line that starts with |prefix| (earlier ones are skipped);
  // false at the limit or when its output closes.
  bool WaitForLine(const std::string& prefix, std::string* line = nullptr,
                   int limit_ms = 30000);
  bool Send(const std::string& line);
  bool Running();
  // SIGTERM to the group, SIGKILL after 5 s; reaps the leader.
  void Stop();
  pid_t pid() const { return pid_; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  pid_t pid_ = 0;
  bool exited_ = false;
  int out_ = -1;
  int in_ = -1;
  std::string buffer_;
  size_t next_ = 0;  // first line of lines_ not yet handed out
  std::vector<std::string> lines_;
};

}  // namespace jrn::test

#endif  // JRN_TESTS_SUPPORT_CHILD_PROCESS_H_
