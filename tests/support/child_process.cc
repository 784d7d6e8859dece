/*
 * Starts test helper programs as leaders of their own process groups, with their standard streams
 * on caller-chosen descriptors or /dev/null, and ends them group-wide. SpawnInOwnGroup does the
 * fork and exec, and KillGroup and Reap end and collect the processes. HelperProcess builds on
 * these. Start makes the pipes and spawns the helper, WaitForLine and Send talk over the pipes,
 * and Running polls the leader. Stop, which Start and the destructor also call, signals the group,
 * reaps the leader and resets the line state, so one object can be started again.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace jrn::test {

namespace {

using Clock = std::chrono::steady_clock;

// |name| as execve wants it: itself when it names a path, else the first
// executable of that name in PATH.
std::string ProgramPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The <= lets a trailing empty segment be tried too. Each empty segment means the current
  // folder, so "/a::/b" tries /a, then . and then /b.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate =
        (end > start ? folders.substr(start, end - start) : ".") + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // When no folder has it, the bare name goes to execve, which then fails, and the child exits
  // with 127.
  return name;
}

// Waits for |pid| to end (reaping it) for at most |limit_ms|.
bool Reap(pid_t pid, int limit_ms, int* status) {
  const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    const pid_t done = waitpid(pid, status, WNOHANG);
    // ECHILD means there is no such child left to wait for, so the process counts as ended.
    if (done == pid || (done < 0 && errno == ECHILD)) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

pid_t SpawnInOwnGroup(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const ChildStreams& streams) {
  if (argv.empty()) return 0;
  // Everything the child needs is made before the fork: the test may run
  // threads, so the child calls async-signal-safe functions only.
  const std::string program = ProgramPath(argv[0]);
  std::vector<std::string> args_copy = argv, env_copy = env;
  std::vector<char*> args, envp;
  for (std::string& a : args_copy) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  // One /dev/null descriptor serves every stream given as kNullStream. Because of O_CLOEXEC it
  // reaches the program only through a dup2 copy.
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return 0;
  const int from[3] = {streams.in < 0 ? null : streams.in, streams.out < 0 ? null : streams.out,
                       streams.err < 0 ? null : streams.err};
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // The parent makes the same call, so whichever process runs first puts the child in its own
    // group.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal will come, so the child quits
    // on its own.
    if (getppid() != parent) _exit(127);
    // Moved above 2 first so that one dup2 cannot overwrite another's source.
    int moved[3];
    // dup2 clears close-on-exec on 0 to 2, so those reach the program, while these close-on-exec
    // temporaries vanish at exec.
    for (int i = 0; i < 3; ++i) moved[i] = fcntl(from[i], F_DUPFD_CLOEXEC, 3);
    for (int i = 0; i < 3; ++i)
      if (moved[i] < 0 || dup2(moved[i], i) < 0) _exit(127);
    if (streams.keep >= 0) {
      const int flags = fcntl(streams.keep, F_GETFD);
      if (flags >= 0) fcntl(streams.keep, F_SETFD, flags & ~FD_CLOEXEC);
    }
    execve(program.c_str(), args.data(), envp.data());
    _exit(127);
  }
  close(null);
  if (pid < 0) return 0;
  // Also here: a kill of the group right after the fork must not miss it.
  setpgid(pid, pid);
  return pid;
}

void KillGroup(pid_t leader) {
  // A negative pid signals the whole group. A leader of 0 is skipped because kill(0) would signal
  // this process's own group.
  if (leader > 0) kill(-leader, SIGKILL);
}

std::vector<std::string> CurrentEnvironment(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // The name keeps its '=', so an override "PATH=" does not replace an entry "PATHX=...".
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& o : overrides) replaced |= o.compare(0, name.size(), name) == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

bool HelperProcess::Start(const std::vector<std::string>& argv, const Options& options) {
  Stop();
  int out[2], in[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  if (options.pipe_stdin && pipe2(in, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  int err = kNullStream;
  if (!options.stderr_file.empty())
    err = open(options.stderr_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ChildStreams streams;
  streams.out = out[1];
  streams.in = in[0] >= 0 ? in[0] : kNullStream;
  streams.err = err;
  pid_ = SpawnInOwnGroup(argv, options.env.empty() ? CurrentEnvironment() : options.env, streams);
  // The child's ends are closed here so that read reports end of file once the helper and
  // everything it started have closed theirs.
  close(out[1]);
  if (in[0] >= 0) close(in[0]);
  if (err >= 0) close(err);
  out_ = out[0];
  in_ = in[1];
  exited_ = false;
  fcntl(out_, F_SETFL, O_NONBLOCK);
  return pid_ > 0;
}

bool HelperProcess::WaitForLine(const std::string& prefix, std::string* line, int limit_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    // Lines already read are handed out before any new read. Skipped lines are used up, so a later
    // call never sees them.
    while (next_ < lines_.size()) {
      const std::string& l = lines_[next_++];
      if (l.compare(0, prefix.size(), prefix) == 0) {
        if (line) *line = l;
        return true;
      }
    }
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    // The time left is recomputed on each round, so timeouts, empty reads and unmatched lines all
    // count against the one limit.
    if (out_ < 0 || left <= 0) return false;
    pollfd fd = {out_, POLLIN, 0};
    if (poll(&fd, 1, left) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    // At end of file the descriptor is dropped. Lines still buffered are split below and searched
    // on the next round before the call returns false, and a last fragment without a newline stays
    // in buffer_.
    if (n == 0) {
      close(out_);
      out_ = -1;
    }
    if (n > 0) buffer_.append(chunk, static_cast<size_t>(n));
    size_t newline;
    while ((newline = buffer_.find('\n')) != std::string::npos) {
      lines_.push_back(buffer_.substr(0, newline));
      buffer_.erase(0, newline + 1);
    }
  }
}

bool HelperProcess::Send(const std::string& line) {
  if (in_ < 0) return false;
  const std::string data = line + "\n";
  return write(in_, data.data(), data.size()) == static_cast<ssize_t>(data.size());
}

bool HelperProcess::Running() {
  if (pid_ <= 0 || exited_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
  return !exited_;
}

void HelperProcess::Stop() {
  if (in_ >= 0) close(in_);
  in_ = -1;
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    int status = 0;
    // If Running has already reaped the leader, the group gets SIGKILL at once. Otherwise the
    // leader has 5 s after SIGTERM to end.
    if (exited_ || !Reap(pid_, 5000, &status)) {
      KillGroup(pid_);
      if (!exited_) Reap(pid_, 5000, &status);
    }
    // What it left of its group goes too.
    KillGroup(pid_);
    pid_ = 0;
  }
  if (out_ >= 0) close(out_);
  out_ = -1;
  buffer_.clear();
  lines_.clear();
  next_ = 0;
}

}  // namespace jrn::test
