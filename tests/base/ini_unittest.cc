/*
 * Tests Ini, which reads and writes key=value pairs in sections, against files made in a temp
 * directory. It covers values longer than any small buffer, missing keys, an empty or over-long
 * path, writes that always go to section app, and UTF-8 names and content read as UTF-16.
 */
#include "base/ini.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace jrn::base {
namespace {

// Widens each byte to one unit, so it is only right for ASCII paths.
StringW W(const std::string& utf8) { return StringW(std::u16string(utf8.begin(), utf8.end())); }

TEST(IniTest, ReadsValuesOfAnyLength) {
  test::TempDir dir;
  struct Case { size_t length; };
  // Besides 0 and 5000, the lengths come in runs just below, at and above a few sizes. Every
  // length must come back whole.
  for (size_t length : {0, 1, 253, 254, 255, 1277, 1278, 1279, 2302, 5000}) {
    const std::string path = dir.Write("c.ini", "[app]\nk=" + std::string(length, 'v') + "\n");
    Ini ini(W(path));
    StringW value(u"old");
    EXPECT_TRUE(ini.Read(u"app", u"k", value)) << length;
    EXPECT_EQ(value.GetLength(), static_cast<int>(length));
  }
}

// A missing key clears the out value and returns false. A key that is present with an empty value
// returns true. A file that does not exist reads as a missing key.
TEST(IniTest, MissingKeyGivesEmptyValueAndFalse) {
  test::TempDir dir;
  const std::string path = dir.Write("c.ini", "[app]\nk=v\nempty=\n");
  Ini ini(W(path));
  StringW value(u"old");
  EXPECT_FALSE(ini.Read(u"app", u"missing", value));
  EXPECT_TRUE(value.IsEmpty());
  EXPECT_TRUE(ini.Read(u"app", u"empty", value));  // found, empty: no error
  EXPECT_TRUE(value.IsEmpty());
  EXPECT_FALSE(Ini(W(dir.File("none.ini"))).Read(u"app", u"k", value));
}

// A default Ini has no path: Read fails without touching the value, unlike the missing-key case,
// and Write fails as well.
TEST(IniTest, EmptyPathFailsAndLeavesTheValue) {
  Ini ini;
  StringW value(u"kept");
  EXPECT_FALSE(ini.Read(u"app", u"k", value));
  EXPECT_EQ(value.str(), u"kept");
  EXPECT_FALSE(ini.Write(u"k", u"v"));
}

// Write takes no section. It appends [app], with a blank line before it, when that section is
// absent, and leaves other sections alone. An empty key fails, while an empty value is written.
TEST(IniTest, WriteAlwaysLandsInSectionApp) {
  test::TempDir dir;
  const std::string path = dir.Write("ver.ini", "[basic]\nversion=1.0\n");
  Ini ini(W(path));
  EXPECT_TRUE(ini.Write(u"version", u"2.0"));
  StringW value;
  EXPECT_TRUE(ini.Read(u"basic", u"version", value));
  EXPECT_EQ(value.str(), u"1.0");
  EXPECT_TRUE(ini.Read(u"app", u"version", value));
  EXPECT_EQ(value.str(), u"2.0");
  EXPECT_EQ(test::ReadFileBytes(path), "[basic]\nversion=1.0\n\n[app]\nversion=2.0\n");
  EXPECT_FALSE(ini.Write(u"", u"v"));
  EXPECT_TRUE(ini.Write(u"blank", u""));
  EXPECT_TRUE(ini.Read(u"app", u"blank", value));
  EXPECT_TRUE(value.IsEmpty());
}

// Of 400 units, 259 are kept.
TEST(IniTest, PathIsCutLikeMaxPath) {
  Ini ini(StringW(std::u16string(400, u'p')));
  EXPECT_EQ(ini.path().GetLength(), 259);
}

// The file name and content are UTF-8 on disk, and the path is given as UTF-16 through SetPath.
// The write replaces the value in place rather than adding a second line.
TEST(IniTest, ChineseValuesAndPaths) {
  test::TempDir dir;
  const std::string path = dir.Write("\xE9\x85\x8D\xE7\xBD\xAE.ini", "[app]\nname=\xE4\xB8\xAD\n");
  Ini ini(StringW(u"") );
  ini.SetPath(StringW(std::u16string(dir.path().begin(), dir.path().end()) + u"/\x914D\x7F6E.ini"));
  StringW value;
  EXPECT_TRUE(ini.Read(u"app", u"name", value));
  EXPECT_EQ(value.str(), u"\x4E2D");
  EXPECT_TRUE(ini.Write(u"name", u"\x6587"));
  EXPECT_EQ(test::ReadFileBytes(path), "[app]\nname=\xE6\x96\x87\n");
}

}  // namespace
}  // namespace jrn::base
