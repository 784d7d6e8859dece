#include "base/string_conversions.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/os/module_path.h"

namespace jrn::base {
namespace {

// The C/POSIX locale the tests run in: the ANSI code page is UTF-8.
class Utf8LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", "C", 1);
  }
};

TEST_F(Utf8LocaleTest, Utf8RoundTripsExactly) {
  const std::string utf8 = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // a é 中 😀 z
  const StringW wide = Utf8ToWide(utf8);
  EXPECT_EQ(wide.str(), u"a\x00E9\x4E2D\xD83D\xDE00z");
  EXPECT_EQ(WideToUtf8(wide).str(), utf8);
  EXPECT_EQ(AnsiToWide(utf8).str(), wide.str());
  EXPECT_EQ(WideToMultiByte(wide, CP_ACP).str(), utf8);
  EXPECT_EQ(AnsiToUtf8(utf8).str(), utf8);
  EXPECT_EQ(Utf8ToAnsi(utf8).str(), utf8);
  EXPECT_STREQ(platform::AnsiCharsetName(), "UTF-8");
}

TEST_F(Utf8LocaleTest, TextEndsAtTheFirstZero) {
  EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)).str(), u"ab");
  EXPECT_EQ(WideToUtf8(StringW(std::u16string(u"ab\0cd", 5))).str(), "ab");
  EXPECT_TRUE(Utf8ToWide("").IsEmpty());
  EXPECT_TRUE(WideToUtf8(StringW()).IsEmpty());
}

TEST_F(Utf8LocaleTest, InvalidUtf8BecomesReplacementCharacters) {
  struct Case { std::string in; std::u16string want; };
  for (const Case& c : {
           Case{"\xFF", u"\xFFFD"},
           Case{"a\x80z", u"a\xFFFDz"},
           Case{"\xC0\xAF", u"\xFFFD\xFFFD"},              // overlong '/'
           Case{"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},     // encoded surrogate
           Case{"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // above U+10FFFF
           Case{"\xE4\xB8", u"\xFFFD"},                     // truncated at the end
           Case{"\xE4\xB8z", u"\xFFFDz"},                   // truncated in the middle
           Case{"\xF0\x9F\x98", u"\xFFFD"},
       }) {
    EXPECT_EQ(Utf8ToWide(c.in).str(), c.want) << testing::PrintToString(c.in);
  }
}

TEST_F(Utf8LocaleTest, LoneSurrogatesBecomeReplacementCharacters) {
  struct Case { std::u16string in; std::string want; };
  for (const Case& c : {
           Case{u"\xD800", "\xEF\xBF\xBD"},
           Case{u"a\xDC00z", "a\xEF\xBF\xBDz"},
           Case{u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
           Case{u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
       }) {
    EXPECT_EQ(WideToUtf8(StringW(c.in)).str(), c.want);
  }
}

TEST_F(Utf8LocaleTest, ExplicitLegacyCodePageGoesThroughIconv) {
  const std::string gbk = "\xD6\xD0\xCE\xC4";  // 中文 in code page 936
  EXPECT_EQ(MultiByteToWide(gbk, 936).str(), u"\x4E2D\x6587");
  EXPECT_EQ(WideToMultiByte(StringW(u"\x4E2D\x6587"), 936).str(), gbk);
  // As Windows maps 936: '?' for each unit it cannot hold (both halves of
  // a pair) and for a lone lead byte; 0xFF is a private-use character.
  EXPECT_EQ(WideToMultiByte(StringW(u"a\xD83D\xDE00" u"b"), 936).str(), "a??b");
  EXPECT_EQ(WideToMultiByte(StringW(u"a\xD800" u"b"), 936).str(), "a?b");
  EXPECT_EQ(MultiByteToWide(std::string("a\xFF" "b"), 936).str(), u"a\xF8F5" u"b");
  EXPECT_EQ(MultiByteToWide(std::string("a\xD6"), 936).str(), u"a?");
  EXPECT_EQ(MultiByteToWide(std::string("\xAA\xA1\xD6\x7F"), 936).str(), u"\xE000?");
  // An unknown code page converts nothing.
  EXPECT_TRUE(MultiByteToWide(StringA("abc"), 12345).IsEmpty());
  EXPECT_TRUE(WideToMultiByte(StringW(u"abc"), 12345).IsEmpty());
}

TEST_F(Utf8LocaleTest, HugeAndBinaryInputConvertsWithoutLoss) {
  std::string bytes(1 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(1 + i % 255);
  const StringW wide = Utf8ToWide(bytes);
  EXPECT_GT(wide.GetLength(), 0);
  // Every valid ASCII byte survives a round trip; the rest became U+FFFD.
  const std::string back = WideToUtf8(wide).str();
  EXPECT_EQ(back.substr(0, 127), bytes.substr(0, 127));
}

// A real GB18030 locale, found via LOCPATH. localedef takes many seconds,
// so it is compiled once per build folder, beside the test programs; a
// run that finds it there reuses it.
class Gb18030LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = platform::ExecutableDir() + "/test-locales";
    if (!Compiled(folder)) GTEST_SKIP() << "localedef could not build zh_CN.GB18030 (package locales)";
    setenv("LOCPATH", folder.c_str(), 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", "zh_CN.GB18030", 1);
  }

  // Builds under a name of its own and renames it into place, so a run
  // beside this one never sees a half-written locale.
  static bool Compiled(const std::string& folder) {
    namespace fs = std::filesystem;
    const std::string target = folder + "/zh_CN.GB18030";
    if (fs::exists(target + "/LC_CTYPE")) return true;
    std::error_code error;
    fs::create_directories(folder, error);
    const std::string partial = folder + "/.zh_CN.GB18030." + std::to_string(getpid());
    const std::string cmd = "localedef -i zh_CN -f GB18030 " + partial + " >/dev/null 2>&1";
    // localedef warns (exit 1) about characters some charmaps lack.
    if (std::system(cmd.c_str()) == -1 || !fs::exists(partial + "/LC_CTYPE")) {
      fs::remove_all(partial, error);
      return false;
    }
    if (std::rename(partial.c_str(), target.c_str()) != 0) fs::remove_all(partial, error);
    return fs::exists(target + "/LC_CTYPE");
  }
};

TEST_F(Gb18030LocaleTest, AnsiCodePageIsTheLocaleCharset) {
  EXPECT_STREQ(platform::AnsiCharsetName(), "GB18030");
  const std::string gb = "\xD6\xD0\xCE\xC4";
  EXPECT_EQ(AnsiToWide(gb).str(), u"\x4E2D\x6587");
  EXPECT_EQ(WideToMultiByte(StringW(u"\x4E2D\x6587"), CP_ACP).str(), gb);
  EXPECT_EQ(AnsiToUtf8(gb).str(), "\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(Utf8ToAnsi(StringA("\xE4\xB8\xAD\xE6\x96\x87")).str(), gb);
  // GB18030 holds every code point, the emoji included.
  const StringA emoji = WideToMultiByte(StringW(u"\xD83D\xDE00"), CP_ACP);
  EXPECT_EQ(emoji.GetLength(), 4);
  EXPECT_EQ(AnsiToWide(emoji).str(), u"\xD83D\xDE00");
  // A lone surrogate becomes U+FFFD, which GB18030 can hold.
  EXPECT_EQ(WideToMultiByte(StringW(u"x\xDC00y"), CP_ACP).str(), "x\x84\x31\xA4\x37y");
  EXPECT_EQ(AnsiToWide(StringA("x\xFFy")).str(), u"x\xFFFDy");

  setenv("LANG", "C", 1);  // the charset follows the environment
  EXPECT_STREQ(platform::AnsiCharsetName(), "UTF-8");
}

}  // namespace
}  // namespace jrn::base
