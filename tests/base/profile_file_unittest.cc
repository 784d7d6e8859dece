/*
 * Tests the INI-style profile reader and writer on real files in a temporary folder. The cases
 * cover section and key lookup, trimming and quotes, integer parsing, UTF-8 and UTF-16 files,
 * edits that keep every other line, deletion, refusal of text that would change the file's
 * structure, malformed or oversized input, and concurrent writers. Get and Put wrap the API with a
 * 256-unit buffer and a pointer-taking write. Each test writes its own file and then checks either
 * the returned text and last error or the exact bytes left on disk.
 */
#include "platform/os/profile_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/last_error.h"
#include "platform/os/locked_text_file.h"
#include "tests/support/temp_dir.h"

namespace jrn::platform {
namespace {

// Returns exactly the n units the call reports, without its terminator. The last error is read
// right after the call, so nothing in between can overwrite it.
std::u16string Get(const std::string& path, const std::u16string& section,
                   const std::u16string& key, unsigned long* error = nullptr,
                   const std::u16string& def = u"") {
  char16_t buf[256];
  const uint32_t n = GetPrivateProfileString(section, key, def, buf, 256, path);
  if (error) *error = GetLastError();
  return std::u16string(buf, n);
}

// Passes addresses, so key and value are never null here; the null forms that delete are called
// directly in DeletesKeysAndSections.
bool Put(const std::string& path, const std::u16string& section, const std::u16string& key,
         const std::u16string& value) {
  return WritePrivateProfileString(section, &key, &value, path);
}

// Section and key match case-insensitively, and spaces around the key and value are trimmed. A
// value wrapped in matching double or single quotes loses them, while a mismatched or unclosed
// quote is kept. The first of two duplicate keys wins, and only the first [app] section is
// searched. A ';' starts a comment only at the start of a line, so the inline case keeps its text.
TEST(ProfileFileTest, ReadingRules) {
  test::TempDir dir;
  const std::string path = dir.Write("c.ini",
                                     "top=outside any section\n"
                                     "; comment=1\n"
                                     "[App]\r\n"
                                     "  Url = http://x/?a=b  \n"
                                     "quoted=\"  spaced  \"\n"
                                     "single='q'\n"
                                     "mixed=\"a'\n"
                                     "half=\"open\n"
                                     "empty=\n"
                                     "dup=first\n"
                                     "DUP=second\n"
                                     "  ;url=commented\n"
                                     "noequals\n"
                                     "inline=v ; not a comment\n"
                                     "[  Other ]\n"
                                     "k=other\n"
                                     "[app]\n"
                                     "late=in a second [app]\n"
                                     "\xEF\xBB\xBFzh=\xE4\xB8\xAD\xE6\x96\x87\n");
  struct Case { std::u16string section, key, want; unsigned long error; };
  for (const Case& c : {
           Case{u"app", u"url", u"http://x/?a=b", 0},
           Case{u"APP", u"URL", u"http://x/?a=b", 0},
           Case{u"app", u"quoted", u"  spaced  ", 0},
           Case{u"app", u"single", u"q", 0},
           Case{u"app", u"mixed", u"\"a'", 0},
           Case{u"app", u"half", u"\"open", 0},
           Case{u"app", u"empty", u"", 0},
           Case{u"app", u"dup", u"first", 0},
           Case{u"app", u"inline", u"v ; not a comment", 0},
           Case{u"other", u"k", u"other", 0},
           Case{u"app", u"late", u"", ERROR_FILE_NOT_FOUND},   // first [app] only
           Case{u"app", u"top", u"", ERROR_FILE_NOT_FOUND},
           Case{u"app", u";url", u"", ERROR_FILE_NOT_FOUND},
           Case{u"app", u"noequals", u"", ERROR_FILE_NOT_FOUND},
           Case{u"app", u"missing", u"", ERROR_FILE_NOT_FOUND},
           Case{u"nosection", u"url", u"", ERROR_FILE_NOT_FOUND},
       }) {
    // 99 is never a wanted code, so a case passes only when Get stored the real last error: 0 on a
    // hit, ERROR_FILE_NOT_FOUND on a miss.
    unsigned long error = 99;
    EXPECT_EQ(Get(path, c.section, c.key, &error), c.want) << std::string(c.key.begin(), c.key.end());
    EXPECT_EQ(error, c.error) << std::string(c.key.begin(), c.key.end());
  }
  unsigned long error = 0;
  // With the file missing, the default comes back with its trailing spaces trimmed ("dflt  " gives
  // "dflt"), and the error is ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(Get(dir.File("none.ini"), u"app", u"url", &error, u"dflt  "), u"dflt");
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

TEST(ProfileFileTest, Utf8ValuesAndBom) {
  test::TempDir dir;
  // A leading BOM is skipped before the section header. The stray 0xFF byte in "bad" decodes to
  // the replacement unit U+FFFD between a and z.
  const std::string path = dir.Write("u.ini", "\xEF\xBB\xBF[s]\nname=\xE4\xB8\xAD\xE6\x96\x87\nbad=a\xFFz\n");
  EXPECT_EQ(Get(path, u"s", u"name"), u"\x4E2D\x6587");
  EXPECT_EQ(Get(path, u"s", u"bad"), u"a\xFFFDz");
}

TEST(ProfileFileTest, CutValueReportsSizeMinusOne) {
  test::TempDir dir;
  const std::string path = dir.Write("l.ini", "[s]\nk=abcdef\n");
  char16_t buf[4];
  // A 4-unit buffer holds 3 units plus the zero, so the cut value returns size minus one, 3. With
  // size 0 nothing fits and the result is 0.
  EXPECT_EQ(GetPrivateProfileString(u"s", u"k", u"", buf, 4, path), 3u);
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_EQ(GetPrivateProfileString(u"s", u"k", u"", buf, 0, path), 0u);
}

// Parsing takes leading spaces, an optional sign and digits, and accepts a 0x prefix: "0x1F" gives
// 31. It stops at the first non-digit ("12px" gives 12), and "px" gives 0. An empty or blank value
// gives the default 5, like a missing key. -7 comes back as its unsigned wraparound.
TEST(ProfileFileTest, IntegerParsing) {
  test::TempDir dir;
  const std::string path =
      dir.Write("i.ini", "[s]\na=42\nb=-7\nc=0x1F\nd=12px\ne=px\nf=\ng= 9\nh=+3\ni=  \t\n");
  struct Case { std::u16string key; uint32_t want; };
  for (const Case& c : {Case{u"a", 42}, Case{u"b", static_cast<uint32_t>(-7)},
                        Case{u"c", 31}, Case{u"d", 12}, Case{u"e", 0}, Case{u"f", 5},
                        Case{u"g", 9}, Case{u"h", 3}, Case{u"i", 5}, Case{u"missing", 5}}) {
    EXPECT_EQ(GetPrivateProfileInt(u"s", c.key, 5, path), c.want);
  }
}

TEST(ProfileFileTest, WritesKeepEveryOtherLine) {
  test::TempDir dir;
  const std::string path = dir.Write("w.ini",
                                     "; header comment\n"
                                     "[app]\n"
                                     "Width = 800  \n"
                                     "other=1\n"
                                     "\n"
                                     "[basic]\n"
                                     "ver=1.0\n");
  // An existing line is rewritten as key=value with the file's own key spelling and no spaces. A
  // new key goes after the section's last key, before the blank line, and a new section is
  // appended after a blank line, in UTF-8.
  EXPECT_TRUE(Put(path, u"APP", u"width", u"1024"));
  EXPECT_TRUE(Put(path, u"app", u"height", u"768"));
  EXPECT_TRUE(Put(path, u"new", u"k", u"\x4E2D"));
  EXPECT_EQ(test::ReadFileBytes(path),
            "; header comment\n"
            "[app]\n"
            "Width=1024\n"  // the key keeps its spelling in the file
            "other=1\n"
            "height=768\n"
            "\n"
            "[basic]\n"
            "ver=1.0\n"
            "\n"
            "[new]\n"
            "k=\xE4\xB8\xAD\n");
  EXPECT_EQ(Get(path, u"app", u"WIDTH"), u"1024");
}

TEST(ProfileFileTest, Utf16FilesAreReadAndWrittenBackAsUtf16) {
  test::TempDir dir;
  const std::u16string text = u"[a]\r\nk=\x4E2D\r\n";
  std::string bytes = "\xFF\xFE";
  // Builds UTF-16LE bytes behind an FF FE BOM, low byte first for each unit.
  for (const char16_t u : text) bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  const std::string path = dir.Write("u16.ini", bytes);
  EXPECT_EQ(Get(path, u"a", u"k"), u"\x4E2D");
  EXPECT_TRUE(Put(path, u"a", u"j", u"x"));
  const std::string written = test::ReadFileBytes(path);
  EXPECT_EQ(written.substr(0, bytes.size()), bytes);
  // The appended line j=x is also UTF-16LE with CRLF, 10 bytes, and the original bytes stay
  // unchanged in front of it.
  EXPECT_EQ(written.substr(bytes.size()), std::string("j\0=\0x\0\r\0\n\0", 10));
}

// A null section lists the section names, and a null key lists a section's keys. Each name ends in
// a zero, and an extra zero ends the list; the result counts every unit except that final zero,
// e.g. "one\0two\0" is 8. When the list is cut, size 5 keeps "k1\0" and returns size minus 2,
// which is 3. Size 6 keeps only "one\0", giving 4. A missing section with a null key copies the
// default "dflt" and returns 4.
TEST(ProfileFileTest, NullSectionOrKeyListsNamesEndingInTwoZeros) {
  test::TempDir dir;
  const std::string path = dir.Write("n.ini", "[one]\nk1=1\nk2=2\n[two]\n");
  const std::u16string one = u"one", dflt = u"dflt";
  struct Case {
    const std::u16string* section;
    const std::u16string* key;
    uint32_t size;
    uint32_t result;
    std::u16string buffer;  // the result's units and its zero
  } cases[] = {
      {nullptr, nullptr, 64, 8, std::u16string(u"one\0two\0\0", 9)},
      {&one, nullptr, 64, 6, std::u16string(u"k1\0k2\0\0", 7)},
      {&one, nullptr, 5, 3, std::u16string(u"k1\0\0", 4)},       // cut: size - 2
      {nullptr, nullptr, 6, 4, std::u16string(u"one\0\0", 5)},
      {&dflt, nullptr, 64, 4, std::u16string(u"dflt\0", 5)},     // no such section
  };
  for (const Case& c : cases) {
    // The buffer is prefilled with '*', so units beyond result + 1 show what was left untouched;
    // only result + 1 units are compared.
    std::u16string buffer(c.size, u'*');
    EXPECT_EQ(platform::GetPrivateProfileString(c.section, c.key, &dflt, buffer.data(), c.size,
                                                path),
              c.result);
    EXPECT_EQ(buffer.substr(0, c.result + 1), c.buffer);
  }
}

TEST(ProfileFileTest, WriteKeepsCrLfAndCreatesMissingFiles) {
  test::TempDir dir;
  const std::string crlf = dir.Write("crlf.ini", "[a]\r\nx=1\r\n");
  // A CRLF file gets its new line with CRLF too. A missing file is created as "[app]\nk=v\n" with
  // mode 0644.
  EXPECT_TRUE(Put(crlf, u"a", u"y", u"2"));
  EXPECT_EQ(test::ReadFileBytes(crlf), "[a]\r\nx=1\r\ny=2\r\n");

  const std::string fresh = dir.File("fresh.ini");
  EXPECT_TRUE(Put(fresh, u"app", u"k", u"v"));
  EXPECT_EQ(test::ReadFileBytes(fresh), "[app]\nk=v\n");
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // No folder: fails, nothing created.
  EXPECT_FALSE(Put(dir.File("no/such/dir.ini"), u"app", u"k", u"v"));
  // A missing folder makes the write fail with a nonzero last error.
  EXPECT_NE(GetLastError(), 0u);
}

TEST(ProfileFileTest, DeletesKeysAndSections) {
  test::TempDir dir;
  const std::string path = dir.Write("d.ini", "[a]\nx=1\ny=2\n[b]\nz=3\n");
  const std::u16string x = u"x";
  // A null value deletes only that key's line. A null key removes the whole section with its
  // header, and deleting a section that is not there still succeeds and leaves the file alone.
  EXPECT_TRUE(WritePrivateProfileString(u"a", &x, nullptr, path));
  EXPECT_EQ(test::ReadFileBytes(path), "[a]\ny=2\n[b]\nz=3\n");
  EXPECT_TRUE(WritePrivateProfileString(u"b", nullptr, nullptr, path));
  EXPECT_EQ(test::ReadFileBytes(path), "[a]\ny=2\n");
  EXPECT_TRUE(WritePrivateProfileString(u"nothere", nullptr, nullptr, path));
  EXPECT_EQ(test::ReadFileBytes(path), "[a]\ny=2\n");
}

TEST(ProfileFileTest, RefusesTextThatWouldChangeTheStructure) {
  test::TempDir dir;
  const std::string path = dir.Write("s.ini", "[app]\nk=v\n");
  struct Case { std::u16string section, key, value; };
  // Each of these is refused with EINVAL and the file stays unchanged: a CR or LF in the value, an
  // '=' or newline in the key, a ']' in the section, an empty key or section, and a key starting
  // with '[' or ';'.
  for (const Case& c : {Case{u"app", u"k", u"v\nadmin=1"}, Case{u"app", u"k", u"v\r"},
                        Case{u"app", u"a=b", u"v"}, Case{u"app", u"k\n[x]", u"v"},
                        Case{u"a]pp", u"k", u"v"}, Case{u"app", u"", u"v"},
                        Case{u"app", u"[k", u"v"}, Case{u"app", u";k", u"v"},
                        Case{u"", u"k", u"v"}}) {
    EXPECT_FALSE(Put(path, c.section, c.key, c.value));
    EXPECT_EQ(GetLastError(), static_cast<unsigned long>(EINVAL));
  }
  EXPECT_EQ(test::ReadFileBytes(path), "[app]\nk=v\n");
}

TEST(ProfileFileTest, MalformedHugeAndBinaryFiles) {
  test::TempDir dir;
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 37) & 0xFF));
  binary += "\n[app]\nk=after binary\n";
  const std::string bin = dir.Write("bin.ini", binary);
  // Lines after 4096 bytes of non-text are still found, and a rewrite keeps those bytes unchanged.
  EXPECT_EQ(Get(bin, u"app", u"k"), u"after binary");
  EXPECT_TRUE(Put(bin, u"app", u"k", u"v2"));
  const std::string rewritten = test::ReadFileBytes(bin);
  EXPECT_EQ(rewritten.substr(0, 4096), binary.substr(0, 4096));  // kept byte for byte

  const std::string broken = dir.Write("broken.ini", "[app\nk=v\n[\n]\n=\n==\n[]\n");
  EXPECT_EQ(Get(broken, u"app", u"k"), u"");  // "[app" without ']' names no section
  EXPECT_EQ(Get(broken, u"", u""), u"");

  const std::string huge = dir.File("huge.ini");
  dir.Write("huge.ini", "[app]\nk=v\n");
  // At one byte over kMaxTextFileSize, the read fails with a nonzero error and the write is
  // refused instead of replacing content it could not read.
  std::filesystem::resize_file(huge, kMaxTextFileSize + 1);
  unsigned long error = 0;
  EXPECT_EQ(Get(huge, u"app", u"k", &error), u"");
  EXPECT_NE(error, 0u);
  EXPECT_FALSE(Put(huge, u"app", u"k", u"v"));  // never truncates what it cannot read

  const std::string one_line = dir.Write("long.ini", "[app]\nk=" + std::string(1 << 20, 'x'));
  char16_t buf[16];
  // A single 1 MiB line still cuts cleanly to the 16-unit buffer: 15 units.
  EXPECT_EQ(GetPrivateProfileString(u"app", u"k", u"", buf, 16, one_line), 15u);

  EXPECT_EQ(Get(dir.path(), u"app", u"k", &error), u"");  // a folder, not a file
  EXPECT_NE(error, 0u);
}

// Four threads each write 25 distinct keys into one file that does not exist yet; t = 1 and i = 2
// gives "kbc". A writer that replaced the file using text read before another writer finished
// would lose that key, so all 100 keys are checked after the join.
TEST(ProfileFileTest, ConcurrentWritersLoseNothing) {
  test::TempDir dir;
  const std::string path = dir.File("c.ini");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const std::u16string key = u"k" + std::u16string(1, u'a' + t) + std::u16string(1, u'a' + i);
        EXPECT_TRUE(Put(path, u"app", key, u"v"));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 25; ++i) {
      const std::u16string key = u"k" + std::u16string(1, u'a' + t) + std::u16string(1, u'a' + i);
      EXPECT_EQ(Get(path, u"app", key), u"v");
    }
  }
}

}  // namespace
}  // namespace jrn::platform
