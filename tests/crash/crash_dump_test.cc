#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <chrono>
#include <thread>

#include "platform/os/module_path.h"
#include "platform/os/process_spawn.h"
#include "tests/crash/minidump_reader.h"
#include "tests/support/temp_dir.h"

// posix_spawn is given the test process's own environment, including the variables set by Run.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using crash_test::Minidump;
using crash_test::ReadMinidump;

// Both values appear in the dump file name that the parameterized test matches.
constexpr char kVersion[] = "1.0.0.1419";
constexpr char kChannel[] = "testch";

// An installation folder of its own: the victim, the reporter stand-in and
// (unless told otherwise) the "Data" folder.
class Installation {
 public:
  explicit Installation(bool with_data_folder = true) {
    const std::string out = jrn::platform::ExecutableDir();
    fs::copy_file(out + "/crash_victim", dir_.File("crash_victim"));
    fs::copy_file(JRN_BUGREPORT_DOUBLE, dir_.File("BugReport"));
    if (with_data_folder) fs::create_directory(dir_.File("Data"));
  }

  // Runs the victim to its end; its exit code.
  int Run(const std::string& mode) {
    // A reporter the victim leaves behind becomes this process's child, so
    // its end can be waited for.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Set in the test process with overwrite on, so a later Installation in the same process
    // replaces the previous folder's paths.
    setenv("CRASH_VICTIM_VERSION", kVersion, 1);
    setenv("CRASH_VICTIM_CHANNEL", kChannel, 1);
    setenv("CRASH_VICTIM_CALLBACK_FILE", dir_.File("callback.txt").c_str(), 1);
    setenv("JRN_BUGREPORT_RECORD", dir_.File("bugreport.txt").c_str(), 1);
    jrn::platform::PROCESS_INFORMATION info;
    if (!jrn::platform::SpawnProcess({dir_.File("crash_victim"), mode},
                                     dir_.path(), false, &info))
      return -1;
    // Waits up to 60 s. The tests expect 0 even after a crash, so the exit code the handler chose
    // is what is checked.
    return jrn::platform::WaitForChild(info.dwProcessId, 60000);
  }

  // Empty when no dump folder exists, as in the test without a Data folder.
  std::vector<std::string> Dumps() const {
    std::vector<std::string> dumps;
    if (!fs::exists(dir_.File("Data/Dumps"))) return dumps;
    for (const auto& entry : fs::directory_iterator(dir_.File("Data/Dumps")))
      dumps.push_back(entry.path().string());
    return dumps;
  }
  // Runs the victim with its standard error on a pipe whose reading end
  // is already closed; its exit code (-signal when a signal ended it).
  int RunWithClosedStandardError(const std::string& mode) {
    // The reading end is closed first, so any write the victim makes to standard error hits a pipe
    // nobody reads.
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1000;
    close(pipe_ends[0]);
    std::string program = dir_.File("crash_victim");
    std::string arg = mode;
    char* argv[] = {program.data(), arg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child's descriptor 2 is replaced. The parent closes its writing end after spawning,
    // so only the child holds it.
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    // -1000 marks a pipe or spawn failure; it lies outside any exit code and any negated signal
    // number.
    if (spawned != 0) return -1000;
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit with 0 gives 0; a death by SIGPIPE (13) gives -13.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  std::string CallbackText() const {
    return jrn::test::ReadFileBytes(dir_.File("callback.txt"));
  }
  // The reporter is not waited for by the crashed process. Without one
  // expected, every process the victim left behind has ended first.
  std::string ReporterRecord(bool expect_one) const {
    // Reaping every process the victim left behind means a reporter that was going to start would
    // already have written its record.
    if (!expect_one) EXPECT_TRUE(WaitForLeftovers()) << "a process the victim started still runs";
    // Polls up to 3000 times 10 ms, about 30 s, for the arg1= line, because the victim does not
    // wait for the reporter. On timeout, the file's current text is returned.
    for (int i = 0; expect_one && i < 3000; ++i) {
      std::string text = jrn::test::ReadFileBytes(dir_.File("bugreport.txt"));
      if (text.find("arg1=") != std::string::npos) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return jrn::test::ReadFileBytes(dir_.File("bugreport.txt"));
  }
  const jrn::test::TempDir& dir() const { return dir_; }
  // Reaps the victim's orphans until none is left; false after 30 s.
  static bool WaitForLeftovers() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      // waitpid(-1, WNOHANG) reaps any ended child and returns 0 while others still run. It fails
      // with ECHILD only when no child is left; the subreaper setting makes that include the
      // victim's orphans.
      if (waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  jrn::test::TempDir dir_;
};

std::string RunLldb(const std::string& dump) {
  // Opens the dump in batch mode as a core file, listing threads and the backtrace, with standard
  // error merged and a 120 s limit. The output is empty if popen fails.
  std::string command = "timeout 120 lldb --batch --core '" + dump +
                        "' -o 'thread list' -o 'bt' 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> chunk;
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
      output.append(chunk.data(), n);
    pclose(pipe);
  }
  return output;
}

// The signal numbers of the reporter stand-in's "blocked=" line.
std::vector<int> BlockedSignals(const std::string& record) {
  // Reads the numbers after "blocked=" up to the line's end, so "blocked=2 15\n" gives {2, 15}.
  // Without a newline, find gives npos and substr takes the rest of the text; without the line,
  // the list is empty.
  std::vector<int> numbers;
  const size_t at = record.find("blocked=");
  if (at == std::string::npos) return numbers;
  std::istringstream line(
      record.substr(at + 8, record.find('\n', at) - (at + 8)));
  for (int n; line >> n;) numbers.push_back(n);
  return numbers;
}

// One parameter per crash mode: the victim's mode argument, the signal the dump's exception code
// must equal, and a function name the lldb backtrace must contain.
struct CrashKind {
  const char* mode;
  int signal_number;
  const char* crashing_function;  // expected in the backtrace
};

// Makes gtest print a parameter by its mode name in failure messages.
void PrintTo(const CrashKind& kind, std::ostream* out) { *out << kind.mode; }

class CrashDumpTest : public ::testing::TestWithParam<CrashKind> {};

TEST_P(CrashDumpTest, LeavesADumpAReaderOpensWithTheCrashingThread) {
  const CrashKind& kind = GetParam();
  Installation install;
  EXPECT_EQ(install.Run(kind.mode), 0);

  std::vector<std::string> dumps = install.Dumps();
  ASSERT_EQ(dumps.size(), 1u);
  const std::string& path = dumps[0];
  // The file name must carry the victim's name, the version and channel constants, ten digits and
  // the .dmp extension.
  EXPECT_TRUE(std::regex_match(
      fs::path(path).filename().string(),
      std::regex(R"(crash_victim\._1\.0\.0\.1419_testch_[0-9]{10}\.dmp)")))
      << path;
  // The callback receives exactly the dump's full path, as one line.
  EXPECT_EQ(install.CallbackText(), path + "\n");
  std::string reporter = install.ReporterRecord(true);
  EXPECT_NE(reporter.find("cwd=" + install.dir().path() + "\n"),
            std::string::npos) << reporter;
  EXPECT_NE(reporter.find("arg0=" + install.dir().File("BugReport") + "\n"),
            std::string::npos) << reporter;
  EXPECT_NE(reporter.find("arg1=crash_victim\n"), std::string::npos) << reporter;
  // Started from the handler, the reporter still gets the crash signals.
  const std::vector<int> blocked = BlockedSignals(reporter);
  // None of these crash signals may appear in the reporter's blocked list.
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    EXPECT_EQ(std::count(blocked.begin(), blocked.end(), s), 0)
        << "signal " << s << " blocked in the reporter: " << reporter;

  Minidump dump = ReadMinidump(path);
  ASSERT_TRUE(dump.valid) << dump.error;
  EXPECT_EQ(dump.processor_architecture, 9);
  EXPECT_EQ(dump.platform_id, 0x8201u);
  ASSERT_EQ(dump.threads.size(), 1u);
  const crash_test::DumpThread& thread = dump.threads[0];
  // The exception stream must name the dump's only thread and share that thread's context record.
  EXPECT_EQ(dump.exception_thread, thread.id);
  EXPECT_EQ(dump.exception_code, static_cast<uint32_t>(kind.signal_number));
  EXPECT_EQ(dump.exception_context.rva, thread.context.rva);
  EXPECT_EQ(dump.ContextFlags(thread.context) & 0x00100003u, 0x00100003u);
  const std::string mode = kind.mode;
  // Modes naming a worker or thread crash off the main thread, whose id then differs from the
  // process id. On Linux, a main-thread crash has a thread id equal to the process id.
  if (mode.find("worker") != std::string::npos || mode.find("thread") != std::string::npos)
    EXPECT_NE(thread.id, dump.process_id);
  else
    EXPECT_EQ(thread.id, dump.process_id);

  // The stack memory starts at (or, after an overflow, just above) the
  // stack pointer, appears in the memory list, and holds a return address
  // into the victim.
  const uint64_t rsp = dump.Rsp(thread.context);
  // With rsp at 0x7000, the stack may start no higher than 0x7000 + 0x10000 = 0x17000 and must end
  // at or above 0x7000.
  ASSERT_GT(thread.stack.size, 0u);
  EXPECT_LE(thread.stack_start, rsp + 64 * 1024);
  EXPECT_GE(thread.stack_start + thread.stack.size, rsp);
  // The stack is the only memory range saved, and its list entry must refer to the same bytes as
  // the thread's stack descriptor.
  ASSERT_EQ(dump.memory.size(), 1u);
  EXPECT_EQ(dump.memory[0].first, thread.stack_start);
  EXPECT_EQ(dump.memory[0].second.rva, thread.stack.rva);

  // Finds the victim by file name, then requires that its full recorded path is the installation
  // copy.
  const crash_test::DumpModule* victim = nullptr;
  for (const auto& module : dump.modules)
    if (fs::path(module.name).filename() == "crash_victim") victim = &module;
  ASSERT_NE(victim, nullptr);
  EXPECT_EQ(victim->name, install.dir().File("crash_victim"));
  ASSERT_GE(victim->cv_record.size(), 8u);  // signature + build id
  EXPECT_EQ(std::string(victim->cv_record.begin(), victim->cv_record.begin() + 4),
            "LEpB");
  // The instruction pointer must fall inside some recorded module.
  EXPECT_NE(dump.ModuleAt(dump.Rip(thread.context)), nullptr);
  bool return_address_into_victim = false;
  // At least one stack word must point into the victim, giving a reader a return address to unwind
  // from.
  for (uint64_t word : dump.Words(thread.stack))
    if (dump.ModuleAt(word) == victim) return_address_into_victim = true;
  EXPECT_TRUE(return_address_into_victim);

  // The lldb output must name the crashing function and show the dumped thread's id.
  std::string lldb = RunLldb(path);
  EXPECT_NE(lldb.find(kind.crashing_function), std::string::npos) << lldb;
  EXPECT_NE(lldb.find("tid = " + std::to_string(thread.id)), std::string::npos)
      << lldb;
}

// Each instance's test name is its mode string.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CrashDumpTest,
    ::testing::Values(CrashKind{"null_write", SIGSEGV, "CrashByNullWrite"},
                      CrashKind{"abort", SIGABRT, "CrashByAbort"},
                      CrashKind{"stack_overflow", SIGSEGV,
                                "CrashByStackOverflow"},
                      CrashKind{"worker_null_write", SIGSEGV,
                                "CrashByNullWrite"},
                      // Threads that get their alternate stack as they start.
                      CrashKind{"glib_thread_stack_overflow", SIGSEGV,
                                "CrashByStackOverflow"},
                      CrashKind{"std_thread_stack_overflow", SIGSEGV,
                                "CrashByStackOverflow"}),
    [](const auto& info) { return std::string(info.param.mode); });

// The victim crashes while its main window closes. The dump and callback are still written, but no
// reporter record may appear.
TEST(CrashHandlerTest, CrashWhileTheMainWindowClosesStartsNoReporter) {
  Installation install;
  EXPECT_EQ(install.Run("closing_null_write"), 0);
  ASSERT_EQ(install.Dumps().size(), 1u);
  EXPECT_TRUE(ReadMinidump(install.Dumps()[0]).valid);
  EXPECT_EQ(install.CallbackText(), install.Dumps()[0] + "\n");
  // The reporter would have been started before the process ended.
  EXPECT_EQ(install.ReporterRecord(false), "");
}

// The callback still gets the path the dump would have had under Data/Dumps, yet the Data folder
// is never created.
TEST(CrashHandlerTest, WithoutDataFolderNoDumpButCallbackAndReporter) {
  Installation install(/*with_data_folder=*/false);
  EXPECT_EQ(install.Run("null_write"), 0);
  EXPECT_FALSE(fs::exists(install.dir().File("Data")));
  std::string callback = install.CallbackText();
  // rfind at 0 checks only a prefix, because the digits after it are not known in advance.
  EXPECT_EQ(callback.rfind(install.dir().File("Data/Dumps/crash_victim._"), 0),
            0u) << callback;
  EXPECT_NE(install.ReporterRecord(true).find("arg1=crash_victim\n"),
            std::string::npos);
}

// A callback that never returns must not stop the reporter from starting or the process from
// exiting with 0.
TEST(CrashHandlerTest, HangingCallbackStillStartsTheReporterAndEndsWithZero) {
  Installation install;
  EXPECT_EQ(install.Run("hanging_callback_null_write"), 0);
  ASSERT_EQ(install.Dumps().size(), 1u);
  EXPECT_TRUE(ReadMinidump(install.Dumps()[0]).valid);
  EXPECT_EQ(install.CallbackText(), install.Dumps()[0] + "\n");
  std::string reporter = install.ReporterRecord(true);
  EXPECT_NE(reporter.find("arg1=crash_victim\n"), std::string::npos) << reporter;
  // Started once only.
  EXPECT_EQ(reporter.find("arg1=", reporter.find("arg1=") + 1), std::string::npos)
      << reporter;
}

// A callback that faults must still lead to a dump, a reporter and exit code 0.
TEST(CrashHandlerTest, FaultingCallbackStillStartsTheReporterAndEndsWithZero) {
  Installation install;
  EXPECT_EQ(install.Run("faulting_callback_null_write"), 0);
  ASSERT_EQ(install.Dumps().size(), 1u);
  EXPECT_TRUE(ReadMinidump(install.Dumps()[0]).valid);
  EXPECT_EQ(install.CallbackText(), install.Dumps()[0] + "\n");
  std::string reporter = install.ReporterRecord(true);
  EXPECT_NE(reporter.find("arg1=crash_victim\n"), std::string::npos) << reporter;
}

// The first crashing thread's callback hangs; a second thread that crashes
// meanwhile gets the dump lock, its callback, and ends the process long
// before the watchdog would.
TEST(CrashHandlerTest, ASecondCrashingThreadGetsItsTurnAtTheDumpLock) {
  Installation install;
  // Timed from before the run; under 8 s means the second thread, not the watchdog, ended the
  // process.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(install.Run("two_threads_null_write"), 0);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 8) << "ended by the watchdog, not by the second thread";
  std::string callback = install.CallbackText();
  // Two newline-ended lines: one callback for each crashing thread.
  EXPECT_EQ(std::count(callback.begin(), callback.end(), '\n'), 2) << callback;
  // Both dumps, or one when both crashes fell in the same second: the
  // first thread's finished dump is never overwritten.
  std::vector<std::string> dumps = install.Dumps();
  // Each dump present, one or two, must parse as valid.
  ASSERT_GE(dumps.size(), 1u);
  ASSERT_LE(dumps.size(), 2u);
  for (const std::string& path : dumps) EXPECT_TRUE(ReadMinidump(path).valid) << path;
  EXPECT_NE(install.ReporterRecord(true).find("arg1=crash_victim\n"), std::string::npos);
}

// After the handler is uninstalled, a crash still writes a dump and starts the reporter, but the
// callback file stays empty.
TEST(CrashHandlerTest, AfterUninstallACrashStillLeavesADumpButCallsNoCallback) {
  Installation install;
  EXPECT_EQ(install.Run("uninstalled_null_write"), 0);
  ASSERT_EQ(install.Dumps().size(), 1u);
  EXPECT_TRUE(ReadMinidump(install.Dumps()[0]).valid);
  EXPECT_EQ(install.CallbackText(), "");
  EXPECT_NE(install.ReporterRecord(true).find("arg1=crash_victim\n"), std::string::npos);
}

// The log_line mode writes to standard error without crashing. An ending by SIGPIPE would show
// here as a negative code, and no dump may be written.
TEST(CrashHandlerTest, AClosedStandardErrorDoesNotEndTheProcess) {
  Installation install;
  EXPECT_EQ(install.RunWithClosedStandardError("log_line"), 0);
  EXPECT_TRUE(install.Dumps().empty());
}

// With the reporter binary removed, the handler still writes the dump and exits with 0.
TEST(CrashHandlerTest, ReporterMissingStillEndsWithExitCodeZero) {
  Installation install;
  fs::remove(install.dir().File("BugReport"));
  EXPECT_EQ(install.Run("abort"), 0);
  EXPECT_EQ(install.Dumps().size(), 1u);
}

// A run with no crash leaves no dump and no callback text.
TEST(CrashHandlerTest, CleanExitWritesNothing) {
  Installation install;
  EXPECT_EQ(install.Run("exit_cleanly"), 0);
  EXPECT_TRUE(install.Dumps().empty());
  EXPECT_EQ(install.CallbackText(), "");
}

}  // namespace
