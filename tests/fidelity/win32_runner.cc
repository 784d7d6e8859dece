/*
 * Runs a program with a time limit and collects its output through files, and runs the Windows
 * answerer under Wine. RunUnderWine finds a Wine program ($JRN_WINE, a fixed path, then PATH) and
 * makes sure the prefix is set up. The setup runs once under a file lock shared by concurrent test
 * processes. It then hands the command to RunProgram with the Wine environment. RunProgram starts
 * the child in its own process group and checks every 20 ms until the child exits or the deadline
 * passes. It then kills the group if needed and reads back the output file. WindowsPath maps a
 * Linux path onto Wine's Z: drive.
 */
#include "tests/fidelity/win32_runner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace jrn::fidelity {
namespace {

bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// Tries each PATH folder in order and returns the first executable match, or empty. When PATH is
// unset, "/usr/bin:/bin" is searched.
std::string InPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start < folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (IsExecutable(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

// Wine without a display, its debug channels quiet, and no offer to
// install Mono or Gecko (a console program needs neither).
std::vector<std::string> WineEnvironment(const std::string& prefix) {
  // An empty value in WINEDLLOVERRIDES turns those DLLs off.
  return {"WINEPREFIX=" + prefix, "WINEDEBUG=-all",
          "DISPLAY=", "WAYLAND_DISPLAY=", "WINEDLLOVERRIDES=mscoree,mshtml="};
}

// The prefix is complete once wineserver has written its registry to disk.
RunResult EnsurePrefix(const std::string& wine,
                       const std::string& prefix,
                       const std::string& scratch) {
  RunResult result;
  std::error_code ignored;
  std::filesystem::create_directories(prefix, ignored);
  const std::string lock_path = prefix + ".lock";
  // The lock file sits beside the prefix. LOCK_EX waits while another process is still setting up
  // the prefix.
  const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    result.error = "cannot lock " + lock_path;
    if (lock >= 0) close(lock);
    return result;
  }
  const std::string done = prefix + "/.jrn-ready";
  if (access(done.c_str(), F_OK) == 0) {
    close(lock);
    result.ok = true;
    return result;
  }
  const auto env = WineEnvironment(prefix);
  result = RunProgram({wine, "wineboot", "-i"}, env, scratch, 180);
  // wineserver is taken from the folder wine is in: /usr/lib/wine/wine64 gives
  // /usr/lib/wine/wineserver. With no '/', rfind's npos plus 1 wraps to 0 and the bare name is
  // used.
  const std::string server = wine.substr(0, wine.rfind('/') + 1) + "wineserver";
  if (result.ok && IsExecutable(server)) result = RunProgram({server, "-w"}, env, scratch, 60);
  // The marker is written only on success, so a failed setup is tried again next time.
  if (result.ok) close(open(done.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (!result.ok) result.error = "making the Wine prefix " + prefix + " failed: " + result.error;
  // Closing the descriptor releases the lock.
  close(lock);
  return result;
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv,
                     const std::vector<std::string>& env_overrides,
                     const std::string& scratch,
                     int limit_seconds) {
  RunResult result;
  const std::string out_path = scratch + "/stdout", err_path = scratch + "/stderr";
  // O_TRUNC makes each run replace the files of the previous run in the same scratch folder.
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  test::ChildStreams streams;
  streams.out = out;
  streams.err = err;
  // Files, not pipes: a wineserver started by the program keeps them open
  // for a few seconds after the program ends.
  const pid_t pid = test::SpawnInOwnGroup(argv, test::CurrentEnvironment(env_overrides), streams);
  // The child has its own copies; the parent's are closed right away.
  close(out);
  close(err);
  if (pid <= 0) {
    result.error = "cannot start " + argv[0];
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (done == 0) {
    // The whole group is killed, so helpers the program started also stop, and waitpid then reaps
    // the child.
    test::KillGroup(pid);
    waitpid(pid, &status, 0);
    result.error = argv[0] + " took more than " + std::to_string(limit_seconds) + " s";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // |status| is the raw waitpid value, not the exit code.
    result.error = argv[0] + " failed (status " + std::to_string(status) + ")";
  } else {
    result.ok = true;
  }
  // The output is read even on failure, and on failure standard error is appended to the message.
  result.output = test::ReadFileBytes(out_path);
  if (!result.ok) result.error += "; its standard error:\n" + test::ReadFileBytes(err_path);
  return result;
}

std::string FindWine() {
  // A non-empty $JRN_WINE always wins; if it names no executable, the result is empty with no
  // fallback.
  if (const char* given = std::getenv("JRN_WINE"); given && *given) {
    return IsExecutable(given) ? given : "";
  }
  if (IsExecutable("/usr/lib/wine/wine64")) return "/usr/lib/wine/wine64";
  std::string found = InPath("wine64");
  return found.empty() ? InPath("wine") : found;
}

RunResult RunUnderWine(const std::string& exe,
                       const std::vector<std::string>& args,
                       const std::string& prefix,
                       const std::string& scratch) {
  const std::string wine = FindWine();
  if (wine.empty()) {
    RunResult missing;
    missing.error =
        "Wine is not installed (or $JRN_WINE names no program): run "
        "scripts/install-fidelity-deps.sh, or leave the label out with ctest -LE fidelity";
    return missing;
  }
  RunResult made = EnsurePrefix(wine, prefix, scratch);
  if (!made.ok) return made;
  std::vector<std::string> argv = {wine, exe};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, WineEnvironment(prefix), scratch, 60);
}

std::string WindowsPath(const std::string& linux_path) {
  // "/tmp/a/b.txt" becomes "Z:\tmp\a\b.txt".
  std::string path = "Z:" + linux_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace jrn::fidelity
