// The crash dump under outside faults: a file-size limit (SIGXFSZ ignored,
// as `trap '' XFSZ; ulimit -f` leaves it, or at its default, which would
// end the process) and a full disk (a small tmpfs, mounted in a mount
// namespace of the victim's own). The victim still ends as a handled crash
// (exit code 0, callback, reporter), the failure is logged, and nothing that
// looks like a dump is left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/module_path.h"
#include "tests/crash/minidump_reader.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNoMount = 90;    // the child could not mount the tmpfs
constexpr int kHung = 91;       // the victim did not end within the bound
constexpr int kTmpfsPages = 16;  // 64 KiB

struct Fault {
  const char* name;
  long file_size_limit;   // bytes; -1: none
  bool ignore_xfsz;       // else SIGXFSZ keeps its default action
  int tmpfs_free_pages;   // -1: no tmpfs
  int expected_errno;     // 0: the dump is written whole
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

// An installation (victim, reporter stand-in, Data/) run once under |fault|.
class FaultyRun {
 public:
  explicit FaultyRun(const Fault& fault) {
    const std::string out = jrn::platform::ExecutableDir();
    fs::copy_file(out + "/crash_victim", dir_.File("crash_victim"));
    fs::copy_file(JRN_BUGREPORT_DOUBLE, dir_.File("BugReport"));
    fs::create_directory(dir_.File("Data"));
    fs::create_directory(dir_.File("seen"));
    setenv("CRASH_VICTIM_VERSION", "1.0.0.1419", 1);
    setenv("CRASH_VICTIM_CHANNEL", "testch", 1);
    setenv("CRASH_VICTIM_CALLBACK_FILE", dir_.File("callback.txt").c_str(), 1);
    setenv("JRN_BUGREPORT_RECORD", dir_.File("bugreport.txt").c_str(), 1);
    status_ = Start(fault);
  }

  int status() const { return status_; }
  // What the victim left in Data/Dumps (copied out of the tmpfs, when
  // there was one, before its namespace went).
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.File("seen")))
      names.push_back(e.path().filename().string());
    return names;
  }
  std::string Seen(const std::string& name) const { return dir_.File("seen/" + name); }
  std::string DumpPath(const std::string& name) const { return dir_.File("Data/Dumps/" + name); }
  std::string StandardError() const { return jrn::test::ReadFileBytes(dir_.File("stderr.txt")); }
  std::string Callback() const { return jrn::test::ReadFileBytes(dir_.File("callback.txt")); }
  // The reporter is not waited for by the crashed process.
  std::string Reporter() const {
    for (int i = 0; i < 3000; ++i) {
      std::string text = jrn::test::ReadFileBytes(dir_.File("bugreport.txt"));
      if (text.find("arg1=") != std::string::npos) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return jrn::test::ReadFileBytes(dir_.File("bugreport.txt"));
  }

 private:
  // The child sets up the fault, runs the victim, waits for it (30 s at
  // most) and copies out what it left; its exit code is the victim's.
  int Start(const Fault& fault) {
    const pid_t child = fork();
    if (child == 0) _exit(InChild(fault));
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  int InChild(const Fault& fault) {
    const std::string data = dir_.File("Data");
    if (fault.tmpfs_free_pages >= 0) {
      const std::string size = "size=" + std::to_string(kTmpfsPages * 4096);
      if (unshare(CLONE_NEWNS) != 0 ||
          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", data.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0)
        return kNoMount;
      // Fills the disk up to the free pages asked for.
      const int fd = open((data + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
      const std::string page(4096, 'x');
      for (int i = 0; fd >= 0 && i < kTmpfsPages - fault.tmpfs_free_pages; ++i)
        if (write(fd, page.data(), page.size()) != 4096) break;
      if (fd >= 0) close(fd);
    }
    const pid_t victim = fork();
    if (victim == 0) {
      // Set before exec, as a shell's `trap` and `ulimit -f` would.
      signal(SIGXFSZ, fault.ignore_xfsz ? SIG_IGN : SIG_DFL);
      if (fault.file_size_limit >= 0) {
        rlimit limit{static_cast<rlim_t>(fault.file_size_limit),
                     static_cast<rlim_t>(fault.file_size_limit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(92);
      }
      const int err = open(dir_.File("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err < 0 || dup2(err, 2) != 2) _exit(93);
      const std::string program = dir_.File("crash_victim");
      if (chdir(dir_.path().c_str()) != 0) _exit(94);
      execl(program.c_str(), program.c_str(), "null_write", static_cast<char*>(nullptr));
      _exit(95);
    }
    int status = 0;
    int code = kHung;
    for (int i = 0; i < 3000; ++i) {
      if (waitpid(victim, &status, WNOHANG) == victim) {
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      usleep(10000);
    }
    if (code == kHung) {
      kill(victim, SIGKILL);
      waitpid(victim, &status, 0);
    }
    std::error_code ignored;
    if (fs::exists(data + "/Dumps"))
      for (const auto& e : fs::directory_iterator(data + "/Dumps"))
        fs::copy_file(e.path(), dir_.File("seen/" + e.path().filename().string()), ignored);
    return code;
  }

  jrn::test::TempDir dir_;
  int status_ = -1;
};

// The one line of |text| that holds |what|; "" when none.
std::string LineWith(const std::string& text, const std::string& what) {
  const size_t at = text.find(what);
  if (at == std::string::npos) return "";
  const size_t start = text.rfind('\n', at);
  const size_t end = text.find('\n', at);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end == std::string::npos ? std::string::npos
                                              : end - (start == std::string::npos ? 0 : start + 1));
}

class DumpFaultTest : public ::testing::TestWithParam<Fault> {};

TEST_P(DumpFaultTest, TheCrashIsHandledAndNoCutDumpIsLeft) {
  const Fault& fault = GetParam();
  if (fault.tmpfs_free_pages >= 0 && geteuid() != 0)
    GTEST_SKIP() << "mounting a tmpfs needs root";
  FaultyRun run(fault);
  if (run.status() == kNoMount) GTEST_SKIP() << "no tmpfs could be mounted here";
  // Ended by the handler (exit code 0), not by SIGXFSZ, a second fault or
  // the time bound.
  ASSERT_EQ(run.status(), 0) << run.StandardError();

  const std::string callback = run.Callback();
  ASSERT_EQ(callback.rfind(run.DumpPath("crash_victim._1.0.0.1419_testch_"), 0), 0u) << callback;
  const std::string name = fs::path(callback.substr(0, callback.size() - 1)).filename().string();
  EXPECT_NE(run.Reporter().find("arg1=crash_victim\n"), std::string::npos);
  // The filter ran to its end: a fault inside it would end the process
  // (with exit code 0 too) before this line.
  EXPECT_NE(run.StandardError().find("Start Dumper Process Success "), std::string::npos)
      << run.StandardError();

  const std::vector<std::string> left = run.Left();
  const std::string error_line = LineWith(run.StandardError(), "Write Dump Error ");
  if (fault.expected_errno == 0) {
    ASSERT_EQ(left, std::vector<std::string>{name});
    const crash_test::Minidump dump = crash_test::ReadMinidump(run.Seen(name));
    EXPECT_TRUE(dump.valid) << dump.error;
    EXPECT_EQ(error_line, "");
  } else {
    // Neither the dump nor its unfinished part.
    EXPECT_TRUE(left.empty()) << left.front();
    char code[16];
    std::snprintf(code, sizeof(code), "[0x%08X]", fault.expected_errno);
    EXPECT_NE(error_line.find("Write Dump Error " + run.DumpPath(name) + " : " + code),
              std::string::npos)
        << run.StandardError();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DumpFaultTest,
    ::testing::Values(
        Fault{"no_fault", -1, false, -1, 0},
        Fault{"no_fault_under_a_generous_limit", 64 << 20, false, -1, 0},
        // Cut in the first, second and third write (8 KiB each; a whole
        // dump of this victim is 12 KiB or more). The limit holds for the
        // victim's log and the records of the callback and the reporter
        // too, which stay well under 1 KiB.
        Fault{"file_size_limit_1024", 1024, true, -1, EFBIG},
        Fault{"file_size_limit_8192", 8192, true, -1, EFBIG},
        Fault{"file_size_limit_10000", 10000, true, -1, EFBIG},
        // SIGXFSZ at its default would end the process mid-dump.
        Fault{"file_size_limit_1024_default_signal", 1024, false, -1, EFBIG},
        Fault{"file_size_limit_10000_default_signal", 10000, false, -1, EFBIG},
        Fault{"disk_full", -1, false, 0, ENOSPC},
        Fault{"disk_full_after_one_page", -1, false, 1, ENOSPC},
        Fault{"disk_full_after_two_pages", -1, false, 2, ENOSPC}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
