/*
 * Tests the engine's file log. It checks severity filtering, and that operands below the threshold
 * are not evaluated. It checks a forwarder that takes finished lines in place of the file, and how
 * the file is opened: 0600 for a new file under any umask, tightening an existing file of one's
 * own while keeping its text, and leaving another user's file mode alone. Links, dangling links
 * and FIFOs at the path leave logging off. Each test has its own temp path, and TearDown closes
 * the log before removing it.
 */
#include "platform/engine/engine_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace jrn::engine {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class EngineLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and test name keep runs and tests from sharing a file; removing it first
    // means each test starts with no file.
    path_ = std::filesystem::temp_directory_path() /
            ("engine_log_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
    std::filesystem::remove(path_);
  }
  void TearDown() override {
    CloseEngineLog();
    std::filesystem::remove(path_);
  }
  std::filesystem::path path_;
};

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info{};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  // Keeps permission and setuid, setgid and sticky bits and drops the file-type bits. lstat
  // reports a link's own mode, not its target's.
  return info.st_mode & 07777;
}

// Sets the umask for one scope.
class ScopedUmask {
 public:
  // umask returns the previous mask, which the destructor puts back.
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

TEST_F(EngineLogTest, ErrorSeverityWritesOnlyErrors) {
  InitEngineLog(path_.string(), LOGSEVERITY_ERROR);
  ENGINE_LOG(INFO) << "jrn::easy_cef::CefAppRender::OnContextCreated";
  ENGINE_LOG(WARNING) << "warned";
  ENGINE_LOG(ERROR) << "broken";
  const std::string text = ReadAll(path_);
  EXPECT_EQ(text.find("OnContextCreated"), std::string::npos);
  EXPECT_EQ(text.find("warned"), std::string::npos);
  // A line holds the severity between colons, then the source file and line in parentheses, then
  // ")] " and the message.
  EXPECT_NE(text.find(":ERROR:engine_log_test.cc("), std::string::npos) << text;
  EXPECT_NE(text.find(")] broken\n"), std::string::npos) << text;
}

TEST_F(EngineLogTest, OperandsBelowTheSeverityAreNotEvaluated) {
  InitEngineLog(path_.string(), LOGSEVERITY_ERROR);
  int evaluated = 0;
  auto count = [&] { return ++evaluated; };
  // count() would raise evaluated; 0 shows the whole stream expression was skipped below the
  // threshold.
  ENGINE_LOG(INFO) << count();
  EXPECT_EQ(evaluated, 0);
}

TEST_F(EngineLogTest, AForwarderReceivesFinishedLinesInsteadOfTheFile) {
  InitEngineLog(path_.string(), LOGSEVERITY_INFO);
  std::vector<std::string> lines;
  SetEngineLogForwarder([&](const std::string& line) { lines.push_back(line); });
  ENGINE_LOG(INFO) << "from a renderer";
  SetEngineLogForwarder(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(":INFO:"), std::string::npos);
  // While a forwarder is set, nothing reaches the file. WriteEngineLogLine writes a forwarded line
  // as given, so the file then equals it exactly.
  EXPECT_EQ(ReadAll(path_), "");
  WriteEngineLogLine(lines[0]);
  EXPECT_EQ(ReadAll(path_), lines[0]);
}

TEST_F(EngineLogTest, AnUnwritableFileLogsNothingAndDoesNotFail) {
  InitEngineLog("/nonexistent-folder/debug.log", LOGSEVERITY_INFO);
  // A failed open leaves logging off even at ERROR, and the ENGINE_LOG after it must not fail.
  EXPECT_FALSE(EngineLogEnabled(LOGSEVERITY_ERROR));
  ENGINE_LOG(ERROR) << "dropped";
}

TEST_F(EngineLogTest, ANewFileIsTheUsersAloneWhateverTheUmask) {
  // With umask 0 the umask removes no bits, so the 0600 result comes from the mode the log itself
  // chooses.
  ScopedUmask open_umask(0);
  InitEngineLog(path_.string(), LOGSEVERITY_ERROR);
  ENGINE_LOG(ERROR) << "private";
  EXPECT_EQ(ModeOf(path_), 0600u);
  EXPECT_NE(ReadAll(path_).find("private"), std::string::npos);
}

TEST_F(EngineLogTest, AnOpenFileLeftByAnEarlierRunIsTightenedAndKept) {
  std::ofstream(path_) << "earlier line\n";
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  InitEngineLog(path_.string(), LOGSEVERITY_ERROR);
  ENGINE_LOG(ERROR) << "later line";
  EXPECT_EQ(ModeOf(path_), 0600u);
  const std::string text = ReadAll(path_);
  // rfind with position 0 checks that the text starts with the earlier line, so the file was
  // appended to, not truncated.
  EXPECT_EQ(text.rfind("earlier line\n", 0), 0u) << text;
  EXPECT_NE(text.find("later line"), std::string::npos) << text;
}

TEST_F(EngineLogTest, AnotherUsersFileKeepsItsMode) {
  std::ofstream(path_) << "";
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  // Changing the owner needs root, so without it the test is skipped.
  if (geteuid() != 0 || chown(path_.c_str(), 65534, 65534) != 0) {
    GTEST_SKIP() << "giving a file away needs root";
  }
  InitEngineLog(path_.string(), LOGSEVERITY_ERROR);
  EXPECT_EQ(ModeOf(path_), 0644u);
}

// What another user could leave at the log's name in a folder they share:
// the log stays off rather than write elsewhere or hang.
TEST_F(EngineLogTest, NeverWritesThroughALinkOrIntoAFifo) {
  const std::filesystem::path target = path_.string() + ".target";
  struct Planted {
    const char* name;
    std::function<void()> plant;
    bool target_before;  // the link's target exists
  };
  const Planted cases[] = {
      {"link to a file",
       [&] {
         std::ofstream(target) << "someone's file\n";
         ASSERT_EQ(chmod(target.c_str(), 0644), 0);
         std::filesystem::create_symlink(target, path_);
       },
       true},
      {"dangling link", [&] { std::filesystem::create_symlink(target, path_); }, false},
      {"fifo", [&] { ASSERT_EQ(mkfifo(path_.c_str(), 0644), 0); }, false},
  };
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case planted, so each case plants on an empty path.
    std::filesystem::remove(path_);
    std::filesystem::remove(target);
    c.plant();
    InitEngineLog(path_.string(), LOGSEVERITY_ERROR);
    EXPECT_FALSE(EngineLogEnabled(LOGSEVERITY_ERROR));
    ENGINE_LOG(ERROR) << "redirected";
    // Closing before the checks leaves no open log between cases.
    CloseEngineLog();
    if (c.target_before) {
      EXPECT_EQ(ReadAll(target), "someone's file\n");
      EXPECT_EQ(ModeOf(target), 0644u);
    } else {
      // For the dangling link and the FIFO, the target must not appear, which shows nothing was
      // created through the path.
      EXPECT_FALSE(std::filesystem::exists(target)) << "made through the link";
    }
  }
  std::filesystem::remove(target);
}

}  // namespace
}  // namespace jrn::engine
