/*
 * Tests the logger's line format, level labels, source names, per-sink minimums, error text,
 * escaping of hostile text and whole lines under many threads, along with EscapeLogText and the
 * DebugTrace functions. Lines are caught by CaptureSink objects added to the process-wide logger,
 * and by capturing standard error, which is where debug output goes. Sinks are never removed, so
 * tests allocate them and leave them alive.
 */
#include "base/logging.h"
#include "base/debug_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/log_escape.h"
#include "tests/base/capture_sink.h"

namespace jrn::base {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The start of every line: date and time to milliseconds in brackets, a bracketed decimal number,
// then a space.
const char kPrefix[] =
    R"(\[[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3}\] \[[0-9]+\] )";

// regex_match must cover the whole text, unlike regex_search.
bool FullMatch(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

// Each test case runs in a process of its own (ctest), so the logger's
// process-wide state starts afresh: minimums 0, no sinks.
CaptureSink* NewSink(int min_level) {
  auto* sink = new CaptureSink;  // the logger must never outlive its sinks
  AddLogSink(sink, min_level);
  return sink;
}

TEST(LoggingTest, LineHasTheExactFormat) {
  CaptureSink* sink = NewSink(LS_SENSITIVE);
  // __LINE__ + 1 is the line of the LOG statement below, which the origin must report.
  const int line = __LINE__ + 1;
  LOG(INFO) << "hello " << 42 << ' ' << std::string("world");
  ASSERT_EQ(sink->lines().size(), 1u);
  const std::string want = std::string("^") + kPrefix +
                           R"(\[INFO\] \(logging_unittest\.cc:)" + std::to_string(line) +
                           R"(\): hello 42 world\n$)";
  EXPECT_TRUE(std::regex_search(sink->lines()[0], std::regex(want))) << sink->lines()[0];
}

TEST(LoggingTest, LevelLabels) {
  CaptureSink* sink = NewSink(LS_SENSITIVE);
  struct Case { int level; const char* label; };
  // Levels 0 to 4 have labels. 7 is outside them and gets none, so the origin directly follows the
  // prefix.
  const Case cases[] = {{0, "[SENSITIVE] "}, {1, "[VERBOSE] "}, {2, "[INFO] "},
                        {3, "[WARNING] "}, {4, "[ERROR] "}, {7, ""}};
  for (const Case& c : cases) LOG_LEVEL(c.level) << "x";
  const auto lines = sink->lines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string expected_tail = std::string(cases[i].label) + "(logging_unittest.cc:";
    EXPECT_THAT(lines[i], HasSubstr("] " + expected_tail)) << lines[i];
  }
}

TEST(LoggingTest, SourceFileNameIsTheTextAfterTheLastSeparator) {
  CaptureSink* sink = NewSink(LS_SENSITIVE);
  struct Case { const char* file; const char* origin; };
  // '/' and '\\' both count as separators, in any mix. A name ending in a separator gives an empty
  // file name. A null file, tried after the table, leaves out the origin in parentheses
  // altogether.
  const Case cases[] = {
      {"src/a\\b/c\\name1.cc", "(name1.cc:5): "},
      {"src\\a/b\\c/name2.cc", "(name2.cc:5): "},
      {"plain.cc", "(plain.cc:5): "},
      {"dir/", "(:5): "},
  };
  for (const Case& c : cases) LogStatement(c.file, 5, LS_INFO).stream() << "t";
  { LogStatement(nullptr, 5, LS_INFO).stream() << "t"; }
  const auto lines = sink->lines();
  ASSERT_EQ(lines.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_THAT(lines[i], EndsWith(std::string("[INFO] ") + cases[i].origin + "t\n"));
  }
  EXPECT_THAT(lines.back(), EndsWith("[INFO] t\n"));
}

int g_evaluations = 0;
int Evaluate() {
  ++g_evaluations;
  return 1;
}

// With the debug level at ERROR and no sinks, the minimum is ERROR. Lower statements then skip
// their operands, so Evaluate runs only for the ERROR line, which goes to standard error.
TEST(LoggingTest, SuppressedStatementDoesNotEvaluateItsOperands) {
  SetDebugLogLevel(LS_ERROR);
  EXPECT_EQ(MinLogLevel(), LS_ERROR);
  testing::internal::CaptureStderr();
  LOG(INFO) << Evaluate();
  LOG_LASTERROR(WARNING) << Evaluate();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_evaluations, 0);
  EXPECT_THAT(err, IsEmpty());
  testing::internal::CaptureStderr();
  LOG(ERROR) << Evaluate();
  EXPECT_EQ(g_evaluations, 1);
  const std::string err2 = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(FullMatch(err2, std::string(kPrefix) + R"(\[ERROR\] .*: 1\n)")) << err2;
}

// The minimum is the lowest of the debug level and every sink's minimum. Lowering the debug level
// to SENSITIVE wins, and raising it back leaves the sink minimums in force. Each sink still gets
// only lines at or above its own minimum: the INFO sink gets i, w and e, and the WARNING sink gets
// w and e.
TEST(LoggingTest, MinimumIsTheLowestOfDebugAndSinkLevels) {
  EXPECT_EQ(MinLogLevel(), 0);  // until set-up, everything goes through
  SetDebugLogLevel(LS_ERROR);
  EXPECT_EQ(MinLogLevel(), LS_ERROR);
  CaptureSink* warning_sink = NewSink(LS_WARNING);
  EXPECT_EQ(MinLogLevel(), LS_WARNING);
  CaptureSink* info_sink = NewSink(LS_INFO);
  EXPECT_EQ(MinLogLevel(), LS_INFO);
  SetDebugLogLevel(LS_SENSITIVE);
  EXPECT_EQ(MinLogLevel(), LS_SENSITIVE);
  SetDebugLogLevel(LS_ERROR);

  testing::internal::CaptureStderr();
  LOG(VERBOSE) << "v";
  LOG(INFO) << "i";
  LOG(WARNING) << "w";
  LOG(ERROR) << "e";
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(info_sink->lines().size(), 3u);
  ASSERT_EQ(warning_sink->lines().size(), 2u);
  EXPECT_THAT(warning_sink->lines()[0], EndsWith(": w\n"));
  // Only ERROR reaches the debugger output (standard error).
  EXPECT_TRUE(FullMatch(err, std::string(kPrefix) + R"(\[ERROR\] .*: e\n)")) << err;
}

TEST(LoggingTest, ErrorTextForSystemAndErrnoSources) {
  struct Case { ErrorSource source; unsigned long error; const char* want; };
  // The code is written as 0x and eight uppercase hex digits (4660 becomes 0x00001234), followed
  // by a message when one exists. The two sources look codes up differently: 1804 has a system
  // message, 4660 has text only as an errno, and ERRSRC_NONE gives nothing.
  for (const Case& c : {
           Case{ERRSRC_SYSTEM, 2, "[0x00000002] No such file or directory"},
           Case{ERRSRC_SYSTEM, 0xDEADBEEF, "[0xDEADBEEF]"},
           Case{ERRSRC_SYSTEM, 4660, "[0x00001234]"},
           Case{ERRSRC_SYSTEM, 1804, "[0x0000070C] The specified datatype is invalid."},
           Case{ERRSRC_ERRNO, 13, "[0x0000000D] Permission denied"},
           Case{ERRSRC_ERRNO, 4660, "[0x00001234] Unknown error 4660"},
           Case{ERRSRC_NONE, 2, ""},
       }) {
    EXPECT_EQ(ErrorText(c.source, c.error), c.want);
  }
}

// LOG_LASTERROR reads errno, appends " : " and the error text, and must leave errno as it found
// it. An unknown code gives only the hex part.
TEST(LoggingTest, LastErrorStatementAppendsTheErrorText) {
  CaptureSink* sink = NewSink(LS_SENSITIVE);
  errno = 4660;  // no system message for this value
  LOG_LASTERROR(ERROR) << "open failed";
  errno = ENOENT;
  LOG_LASTERROR(ERROR) << "stat failed";
  EXPECT_EQ(errno, ENOENT) << "logging must leave the caller's error alone";
  errno = EACCES;
  LOG_ERRNO(WARNING) << "crt";
  const auto lines = sink->lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], EndsWith("): open failed : [0x00001234]\n"));
  EXPECT_THAT(lines[1], EndsWith("): stat failed : [0x00000002] No such file or directory\n"));
  EXPECT_THAT(lines[2], EndsWith("): crt : [0x0000000D] Permission denied\n"));
}

TEST(LoggingTest, NoopStreamSwallowsEverything) {
  std::ostream& noop = GetNoopStream();
  noop << "text" << 12 << std::string(10000, 'x');
  EXPECT_TRUE(noop.good());
}

// Every line must match the whole pattern on its own, and each thread must deliver exactly its
// count, so no line is split, merged or lost.
TEST(LoggingTest, LinesFromManyThreadsArriveWhole) {
  CaptureSink* sink = NewSink(LS_SENSITIVE);
  SetDebugLogLevel(LS_ERROR + 1);  // keep standard error quiet
  constexpr int kThreads = 8, kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        LOG(INFO) << "thread " << t << " line " << i << " " << std::string(100, 'a' + t);
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto lines = sink->lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  const std::regex whole(std::string("^") + kPrefix +
                         R"(\[INFO\] \(logging_unittest\.cc:[0-9]+\): thread ([0-9]) line [0-9]+ ([a-h])\2{99}\n$)");
  std::vector<int> per_thread(kThreads);
  for (const auto& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
    ++per_thread[std::stoi(m[1])];
  }
  for (int count : per_thread) EXPECT_EQ(count, kLines);
}

// A service answer logged as it came can neither forge lines nor fill the
// log: each statement stays one line, bounded, with the cut length shown.
TEST(LoggingTest, HostileTextStaysOneBoundedLine) {
  CaptureSink* sink = NewSink(LS_SENSITIVE);
  const std::string forged = "ok\r\n[2026/01/01 00:00:00:000] [1] [ERROR] (x.cc:1): forged\n";
  // CR, LF, ESC, NUL, DEL and tab are written as escapes such as \r, \x1B and \t, so the forged
  // text cannot start a line of its own.
  LOG(INFO) << "Get: " << forged << '\x1b' << "[31m" << std::string(1, '\0') << "\x7f\tend";
  // 4 MiB, far past kMaxLogLineBytes.
  const std::string huge(4u << 20, 'x');
  LOG(INFO) << "Get: " << huge;
  const auto lines = sink->lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line.substr(0, 200);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_THAT(line, EndsWith("\n"));
    EXPECT_LE(line.size(), kMaxLogLineBytes + 64);
  }
  EXPECT_THAT(lines[0], HasSubstr("Get: ok\\r\\n[2026/01/01"));
  EXPECT_THAT(lines[0], HasSubstr("forged\\n\\x1B[31m\\x00\\x7F\\tend\n"));
  // The cut is at the limit, and says how much was left out.
  const size_t kept = kMaxLogLineBytes;
  // The limit counts from the line start, so the message after "Get: " keeps kMaxLogLineBytes
  // minus the prefix length. The rest of the 4 MiB is reported as cut.
  const size_t prefix = lines[1].find("Get: ") + 5;
  EXPECT_THAT(lines[1], EndsWith(" [" + std::to_string(huge.size() - (kept - prefix)) +
                                 " bytes cut]\n"));
}

TEST(LoggingTest, EscapeKeepsPrintableTextAndCountsTheCut) {
  // max limits the kept text before the cut note. An escape counts at its written length, while
  // the cut counts input bytes: three newlines with max 2 keep one \n and report 2 bytes cut.
  // UTF-8 bytes pass through unchanged.
  struct Case { std::string in; size_t max; std::string out; } cases[] = {
      {"plain text \xe4\xb8\xad", 100, "plain text \xe4\xb8\xad"},
      {"a\nb", 100, "a\\nb"},
      {"abcdef", 3, "abc [3 bytes cut]"},
      {"\n\n\n", 2, "\\n [2 bytes cut]"},
      {"", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeLogText(c.in, c.max), c.out) << c.in;
}

TEST(DebugTraceTest, FormatsToStandardError) {
  const std::string long_text(3000, 'L');  // past the first 1024-unit buffer
  testing::internal::CaptureStderr();
  DebugTraceA("a=%d s=%s\n", 5, "x");
  // A null format writes nothing.
  DebugTraceA(nullptr);
  DebugTraceA("%s|", long_text.c_str());
  // In DebugTraceW, %s takes UTF-16 and %hs takes narrow text, and the output is written as UTF-8.
  DebugTraceW(u"w=%d %s %hs\n", 7, u"\x4E2D", "n");
  DebugTraceW(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "a=5 s=x\n" + long_text + "|w=7 \xE4\xB8\xAD n\n");
}

}  // namespace
}  // namespace jrn::base
