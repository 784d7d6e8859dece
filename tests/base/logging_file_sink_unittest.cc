/*
 * Tests LoggingFileSinkWin, which writes log lines to files named <base>_log01.txt to _log03.txt
 * and moves through them at a 20 MiB limit. FileSinkTest gives each test a temp directory and
 * makes old log files of a given size, using sparse files so the limit costs no disk. The sink
 * opens on its first line or on OpenOrCheckRotation and writes a header block when it starts a
 * file. It checks the size again after kRotationCheckLines lines. Finish writes "Log finished."
 * and stops all later writing. Some tests register sinks with the process logger, which never
 * removes them, and one runs a copy of this program to check the process-wide instance at exit.
 */
#include "base/logging_file_sink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/module_path.h"
#include "tests/base/capture_sink.h"
#include "tests/support/temp_dir.h"

namespace jrn::base {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// 20 * 1024 * 1024 bytes. A file of exactly this size already counts as full, as the "one at the
// limit" case shows.
constexpr uintmax_t kMiB20 = 20971520;

class FileSinkTest : public ::testing::Test {
 protected:
  std::string Base() const { return dir_.File("app"); }
  std::string Log(int index) const {
    return Base() + "_log0" + std::to_string(index) + ".txt";
  }
  // Writes the text first and only then grows the file, so a size at or below the text length
  // leaves just the text.
  void MakeFile(int index, uintmax_t size, const std::string& text = "old\n") {
    dir_.Write("app_log0" + std::to_string(index) + ".txt", text);
    if (size > text.size()) fs::resize_file(Log(index), size);  // sparse
  }
  // ++pos moves past each match so the search goes on to the next one.
  static int CountHeaders(const std::string& text) {
    int n = 0;
    for (size_t pos = 0; (pos = text.find("Log is started on ", pos)) != std::string::npos; ++pos) ++n;
    return n;
  }
  test::TempDir dir_;
};

// The header is two CRLFs, 80 '=' signs and one line with the date, the time to milliseconds, the
// executable path, the PID as eight lowercase hex digits and the compile time in __DATE__ __TIME__
// form. The path is regex-escaped before it goes into the pattern. Logged lines keep their own LF,
// while the sink's own text ends in CRLF.
TEST_F(FileSinkTest, FirstOpenWritesTheHeaderBlock) {
  LoggingFileSinkWin sink(Base());
  EXPECT_FALSE(sink.is_open());
  sink.OpenOrCheckRotation();
  ASSERT_TRUE(sink.is_open());
  EXPECT_EQ(sink.current_index(), 1);
  sink.WriteLine("first line\n");
  sink.Finish();
  const std::string text = test::ReadFileBytes(Log(1));
  const std::string header =
      "\r\n\r\n" + std::string(80, '=') + "\r\n" +
      R"(Log is started on [0-9]{4}-[0-9]{2}-[0-9]{2}, at [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3}, )" +
      "executable: " + std::regex_replace(platform::ExecutablePath(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
      R"( \(PID: 0x[0-9a-f]{8}\), compile time : [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\.)" +
      "\r\nfirst line\nLog finished.\r\n";
  EXPECT_TRUE(std::regex_match(text, std::regex(header))) << text;
}

// The sink follows the files from _log01 for as long as they exist and takes the last of them. If
// that file is under the limit it is appended to. If it is full, the sink moves on to the next
// index, with 3 wrapping to 1, and starts that file empty. With no _log01, as in the gap case, it
// starts at 1.
TEST_F(FileSinkTest, FileChoiceAtOpening) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, uintmax_t>> existing;  // index, size
    int want_index;
    bool old_text_kept;
  };
  const Case cases[] = {
      {"none", {}, 1, false},
      {"one small", {{1, 10}}, 1, true},
      {"one at the limit", {{1, kMiB20}}, 2, false},
      {"two, second small", {{1, kMiB20}, {2, 100}}, 2, true},
      {"two, second full", {{1, 100}, {2, kMiB20 + 5}}, 3, false},
      {"three, third small", {{1, kMiB20}, {2, kMiB20}, {3, 100}}, 3, true},
      {"three, third full", {{1, 100}, {2, 100}, {3, kMiB20}}, 1, false},
      {"gap: only the second", {{2, 100}}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes all three files so each case sees only its own files.
    for (int i = 1; i <= 3; ++i) fs::remove(Log(i));
    for (const auto& [index, size] : c.existing) MakeFile(index, size, "old text\n");
    LoggingFileSinkWin sink(Base());
    // WriteLine opens the sink itself; no OpenOrCheckRotation call is needed.
    sink.WriteLine("new line\n");
    EXPECT_EQ(sink.current_index(), c.want_index);
    sink.Finish();
    const std::string text = test::ReadFileBytes(Log(c.want_index));
    EXPECT_EQ(text.find("old text\n") == 0, c.old_text_kept);
    // Appending to an old file still adds one header, after the old text.
    EXPECT_EQ(CountHeaders(text), 1);
    EXPECT_THAT(text, EndsWith("new line\nLog finished.\r\n"));
  }
}

// When the wrap lands on _log01, the old file is removed and a fresh one begun, while _log03 keeps
// its size.
TEST_F(FileSinkTest, ThirdFullDeletesTheFirstAndStartsItAnew) {
  MakeFile(1, 100, "oldest\n");
  MakeFile(2, 100);
  MakeFile(3, kMiB20);
  LoggingFileSinkWin sink(Base());
  sink.WriteLine("x\n");
  sink.Finish();
  const std::string text = test::ReadFileBytes(Log(1));
  EXPECT_THAT(text, StartsWith("\r\n\r\n===="));
  EXPECT_EQ(text.find("oldest"), std::string::npos);
  EXPECT_EQ(fs::file_size(Log(3)), kMiB20);
}

TEST_F(FileSinkTest, RotatesAtTheNextMultipleOf8000LinesPastTheLimit) {
  struct Case { int start_index; int next_index; uintmax_t size; bool rotates; };
  for (const Case& c : {Case{1, 2, kMiB20 + 1, true}, Case{3, 1, kMiB20 + 1, true},
                        Case{1, 2, kMiB20 - 17000, false}}) {  // stays under with 8000 lines
    SCOPED_TRACE(c.start_index);
    for (int i = 1; i <= 3; ++i) fs::remove(Log(i));
    // Fills the earlier files to the limit, so opening lands on start_index.
    for (int i = 1; i < c.start_index; ++i) MakeFile(i, kMiB20);
    LoggingFileSinkWin sink(Base());
    sink.OpenOrCheckRotation();
    ASSERT_EQ(sink.current_index(), c.start_index);
    // Made after the sink opened, so only rotation can touch this file.
    MakeFile(c.next_index, 10, "stale\n");
    // Grows the open file from outside the sink, as if it had filled up.
    fs::resize_file(Log(c.start_index), c.size);
    for (int i = 1; i < LoggingFileSinkWin::kRotationCheckLines; ++i) sink.WriteLine("l\n");
    EXPECT_EQ(sink.current_index(), c.start_index);
    sink.WriteLine("line 8000\n");
    if (!c.rotates) {
      EXPECT_EQ(sink.current_index(), c.start_index);
      continue;
    }
    EXPECT_EQ(sink.current_index(), c.next_index);
    sink.WriteLine("line 8001\n");
    sink.Finish();
    // The new file has no header and nothing of the stale one.
    EXPECT_EQ(test::ReadFileBytes(Log(c.next_index)), "line 8000\nline 8001\nLog finished.\r\n");
  }
}

TEST_F(FileSinkTest, UnopenableFileCostsNothingAndRetries) {
  const std::string missing_dir = dir_.File("not-yet");
  LoggingFileSinkWin& sink = *new LoggingFileSinkWin(missing_dir + "/app");  // never removed
  auto* capture = new CaptureSink;
  AddLogSink(&sink, LS_INFO);
  AddLogSink(capture, LS_INFO);
  // A debug level above ERROR keeps every line off standard error.
  SetDebugLogLevel(LS_ERROR + 1);
  LOG(INFO) << "lost for the file only";
  EXPECT_FALSE(sink.is_open());
  ASSERT_EQ(capture->lines().size(), 1u);  // the other sink still got it
  fs::create_directory(missing_dir);
  LOG(INFO) << "now it opens";
  // The second line tries to open the file again and succeeds now that the folder exists.
  EXPECT_TRUE(sink.is_open());
  sink.Finish();
  const std::string text = test::ReadFileBytes(missing_dir + "/app_log01.txt");
  EXPECT_THAT(text, HasSubstr("): now it opens\n"));
  EXPECT_EQ(text.find("lost for the file only"), std::string::npos);
}

TEST_F(FileSinkTest, LogFilesAreTheUsersAlone) {
  // A file an earlier version left readable to all is appended to and
  // tightened; a new one is made 0600.
  test::TempDir dir;
  const std::string old = dir.Write("app_log01.txt", "earlier\n");
  std::filesystem::permissions(old, std::filesystem::perms(0644));
  LoggingFileSinkWin sink(dir.File("app"));
  sink.OpenOrCheckRotation();
  ASSERT_TRUE(sink.is_open());
  sink.Finish();
  // Opening alone changes the mode of an existing file.
  EXPECT_EQ(std::filesystem::status(old).permissions(), std::filesystem::perms(0600));
  // rfind at position 0 checks that the old text still starts the file.
  EXPECT_EQ(test::ReadFileBytes(old).rfind("earlier\n", 0), 0u);

  LoggingFileSinkWin fresh(Base());
  fresh.OpenOrCheckRotation();
  ASSERT_TRUE(fresh.is_open());
  fresh.Finish();
  EXPECT_EQ(std::filesystem::status(Log(1)).permissions(), std::filesystem::perms(0600));
}

TEST_F(FileSinkTest, LinesFromManyThreadsLandWholeInTheFile) {
  // Registered sinks are never removed, so it must outlive the process.
  LoggingFileSinkWin& sink = *new LoggingFileSinkWin(Base());
  AddLogSink(&sink, LS_INFO);
  SetDebugLogLevel(LS_ERROR + 1);
  constexpr int kThreads = 6, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) LOG(INFO) << "t" << t << " " << std::string(200, 'a' + t);
    });
  }
  for (auto& th : threads) th.join();
  sink.Finish();
  const std::string text = test::ReadFileBytes(Log(1));
  // A whole line is the logger prefix, a thread digit and 200 copies of that thread's letter. A
  // line broken by another thread's write fails to match and drops out of the count.
  const std::regex whole(R"(\[[^\n]*\] \[INFO\] \(logging_file_sink_unittest\.cc:[0-9]+\): t([0-5]) ([a-f])\2{199}\n)");
  int lines = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), whole); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[2].str()[0], 'a' + std::stoi((*it)[1]));
    ++lines;
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

// After Finish, WriteLine and Printf neither reopen the file nor write to it, so the file still
// ends with the finish line.
TEST_F(FileSinkTest, FinishedSinkDropsLinesAndDoesNotReopen) {
  LoggingFileSinkWin sink(Base());
  sink.WriteLine("one\n");
  sink.Finish();
  sink.WriteLine("after\n");
  sink.Printf("%s", "printf after\n");
  EXPECT_FALSE(sink.is_open());
  EXPECT_THAT(test::ReadFileBytes(Log(1)), EndsWith("one\nLog finished.\r\n"));
}

// Printf output of more than 5000 bytes must arrive whole, with no line end added.
TEST_F(FileSinkTest, PrintfFormatsLongText) {
  LoggingFileSinkWin sink(Base());
  sink.OpenOrCheckRotation();
  const std::string big(5000, 'z');
  sink.Printf("<%s|%d>", big.c_str(), 7);
  sink.Finish();
  EXPECT_THAT(test::ReadFileBytes(Log(1)), HasSubstr("<" + big + "|7>Log finished.\r\n"));
}

// Only a dot in the last path part counts, and only the last dot: a dotted folder is kept, and
// x.tar.gz loses only .gz. FileName then adds _log0 and the index.
TEST(FileSinkNameTest, StripsOnlyTheFileNameExtension) {
  struct Case { const char* in; const char* want; };
  for (const Case& c : {Case{"/opt/app/DovuVuzi.exe", "/opt/app/DovuVuzi"},
                        Case{"/opt/app.d/DovuVuzi", "/opt/app.d/DovuVuzi"},
                        Case{"/opt/app.d/x.tar.gz", "/opt/app.d/x.tar"},
                        Case{"name", "name"}, Case{"", ""}}) {
    EXPECT_EQ(LoggingFileSinkWin::StripFileExtension(c.in), c.want);
  }
  LoggingFileSinkWin sink("/x/base");
  EXPECT_EQ(sink.FileName(1), "/x/base_log01.txt");
  EXPECT_EQ(sink.FileName(3), "/x/base_log03.txt");
}

// With JRN_FILE_SINK_CHILD set (by ProcessWideSinkFinishesAtExit, which
// runs a copy of this program) the program logs one line through the
// process-wide sink and exits before any test runs.
const bool g_child_ran = [] {
  // Runs during static initialisation, before gtest starts. In a normal run it only reads the
  // variable.
  if (std::getenv("JRN_FILE_SINK_CHILD") == nullptr) return false;
  AddLogSink(LoggingFileSinkWin::Instance(), LS_INFO);
  SetDebugLogLevel(LS_ERROR + 1);
  LOG(INFO) << "child line";
  std::exit(0);  // static destruction must write "Log finished."
}();

// The copy is named with .exe inside a dotted folder, so the child's log name checks both rules of
// StripFileExtension. The child must exit with 0.
TEST(FileSinkProcessTest, ProcessWideSinkFinishesAtExit) {
  test::TempDir dir;
  fs::create_directories(dir.File("app.d"));
  const std::string copy = dir.File("app.d/DovuVuzi.exe");
  fs::copy_file(platform::ExecutablePath(), copy);
  const std::string cmd = "JRN_FILE_SINK_CHILD=1 '" + copy + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string text = test::ReadFileBytes(dir.File("app.d/DovuVuzi_log01.txt"));
  EXPECT_THAT(text, HasSubstr("executable: " + copy + " (PID: 0x"));
  EXPECT_THAT(text, EndsWith("): child line\nLog finished.\r\n"));
}

}  // namespace
}  // namespace jrn::base
