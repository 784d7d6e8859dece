/*
 * Checks StringW, the UTF-16 string class: construction, comparison on unsigned 16-bit units, case
 * folding of ASCII letters only, substrings clamped to the length, forward and reverse search with
 * start offsets, replacement without overlap, and concatenation, with null pointers taken as empty
 * text.
 */
#include "base/string_w.h"

#include <gtest/gtest.h>

namespace jrn::base {
namespace {

TEST(StringWTest, Construction) {
  EXPECT_EQ(StringW(u"abc", -1).str(), u"abc");
  EXPECT_EQ(StringW(u"abcdef", 2).str(), u"ab");
  // A null pointer gives empty text even with length -1.
  EXPECT_TRUE(StringW(static_cast<const char16_t*>(nullptr), -1).IsEmpty());
  EXPECT_EQ(StringW(u'x').str(), u"x");
  StringW s(u"abc");
  EXPECT_EQ(s.GetLength(), 3);
  EXPECT_EQ(s.GetAt(1), u'b');
  s.Empty();
  EXPECT_TRUE(s.IsEmpty());
}

TEST(StringWTest, CompareIsUnsignedUnitWise) {
  // Compare returns exactly -1, 0 or 1, and a prefix sorts before the longer string.
  EXPECT_EQ(StringW(u"a").Compare(u"b"), -1);
  EXPECT_EQ(StringW(u"b").Compare(u"a"), 1);
  EXPECT_EQ(StringW(u"ab").Compare(u"ab"), 0);
  EXPECT_EQ(StringW(u"a").Compare(u"ab"), -1);
  // U+FFFF sorts above U+0041 (unsigned, not signed 16-bit).
  EXPECT_EQ(StringW(u"\xFFFF").Compare(u"A"), 1);
  EXPECT_TRUE(StringW(u"A") < StringW(u"\xFFFF"));
  EXPECT_TRUE(StringW(u"x") == StringW(u"x"));
  EXPECT_TRUE(StringW(u"x") != StringW(u"y"));
}

TEST(StringWTest, CompareNoCaseFoldsAsciiOnly) {
  EXPECT_EQ(StringW(u"WallPaper").CompareNoCase(u"wallpaper"), 0);
  EXPECT_LT(StringW(u"a").CompareNoCase(u"B"), 0);
  EXPECT_GT(StringW(u"b").CompareNoCase(u"A"), 0);
  // Only ASCII letters fold, so U+00C4 and U+00E4 stay different.
  EXPECT_NE(StringW(u"\x00C4").CompareNoCase(u"\x00E4"), 0);
}

TEST(StringWTest, MakeLowerLeavesNonAsciiLetters) {
  StringW s(u"ABC\x00C4z");
  s.MakeLower();
  EXPECT_EQ(s.str(), u"abc\x00C4z");
}

TEST(StringWTest, LeftMidRightClamp) {
  const StringW s(u"abcdef");
  EXPECT_EQ(s.Left(-5).str(), u"");
  EXPECT_EQ(s.Left(3).str(), u"abc");
  EXPECT_EQ(s.Left(99).str(), u"abcdef");
  struct Case { int start, count; const char16_t* want; };
  // Mid takes a count of -1 as the rest of the string, clamps counts that run past the end, and
  // gives empty text for a start at or past the end.
  for (const Case& c : {Case{2, -1, u"cdef"}, Case{2, 100, u"cdef"}, Case{2, 2, u"cd"},
                        Case{0, 0, u""}, Case{6, 1, u""}, Case{10, -1, u""},
                        Case{5, 1, u"f"}}) {
    EXPECT_EQ(s.Mid(c.start, c.count).str(), c.want) << c.start << "," << c.count;
  }
  EXPECT_EQ(s.Right(2).str(), u"ef");
  EXPECT_EQ(s.Right(0).str(), u"");
  EXPECT_EQ(s.Right(99).str(), u"abcdef");
}

TEST(StringWTest, FindHonoursStart) {
  const StringW s(u"a.b.c");
  struct Case { int start; int want; };
  // The start index is included in the search; a negative start or one at or past the end gives -1
  // and is not clamped.
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 3}, Case{4, -1}, Case{5, -1},
                        Case{6, -1}, Case{-1, -1}}) {
    EXPECT_EQ(s.Find(u'.', c.start), c.want) << c.start;
  }
  EXPECT_EQ(s.Find(StringW(u"b.c"), 0), 2);
  EXPECT_EQ(s.Find(StringW(u"b.c"), 3), -1);
  EXPECT_EQ(s.Find(StringW(u"x"), 0), -1);
  EXPECT_EQ(s.Find(StringW(u"a"), -1), -1);
}

TEST(StringWTest, ReverseFindCountsTheOffsetFromTheEnd) {
  // The offset is the number of units skipped from the end: offset 2 leaves "a/b", so the '/'
  // found is at 1, and offset 4 leaves "a", which has none.
  const StringW s(u"a/b/c");  // '/' at 1 and 3
  struct Case { int offset; int want; };
  for (const Case& c : {Case{0, 3}, Case{1, 3}, Case{2, 1}, Case{3, 1}, Case{4, -1},
                        Case{5, -1}, Case{6, -1}, Case{-1, -1}}) {
    EXPECT_EQ(s.ReverseFind(u'/', c.offset), c.want) << c.offset;
  }
  EXPECT_EQ(StringW().ReverseFind(u'/', 0), -1);
}

TEST(StringWTest, ReplaceDoesNotRescanInsertedText) {
  struct Case { const char16_t* text; const char16_t* from; const char16_t* to;
                const char16_t* want; int count; };
  for (const Case& c : {
           // Scanning resumes after the inserted text, so replacing X with XX ends; matches never
           // overlap, so "aaa" holds one "aa"; an empty pattern replaces nothing; the return value
           // counts the replacements.
           Case{u"aXbXc", u"X", u"XX", u"aXXbXXc", 2},
           Case{u"aaaa", u"aa", u"a", u"aa", 2},
           Case{u"aaa", u"aa", u"b", u"ba", 1},
           Case{u"abc", u"x", u"y", u"abc", 0},
           Case{u"abc", u"", u"y", u"abc", 0},
           Case{u"abcabc", u"abc", u"", u"", 2},
       }) {
    StringW s(c.text);
    EXPECT_EQ(s.Replace(c.from, c.to), c.count) << StringW(c.text).GetLength();
    EXPECT_EQ(s.str(), c.want);
  }
}

TEST(StringWTest, Concatenation) {
  StringW s(u"a");
  s += u"b";
  s += StringW(u"c");
  // Appending a null pointer changes nothing.
  s += static_cast<const char16_t*>(nullptr);
  EXPECT_EQ((s + u"d" + StringW(u"e")).str(), u"abcde");
  s = static_cast<const char16_t*>(nullptr);
  EXPECT_TRUE(s.IsEmpty());
}

}  // namespace
}  // namespace jrn::base
