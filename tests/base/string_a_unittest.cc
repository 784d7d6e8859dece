/*
 * Checks StringA, a narrow string class: construction from a pointer and length with null pointers
 * giving empty text, trimming limited to the six C-locale space bytes, lowercasing of ASCII
 * letters only, Left and Right clamped to the length, Find, and appending from several source
 * types.
 */
#include "base/string_a.h"

#include <gtest/gtest.h>

namespace jrn::base {
namespace {

TEST(StringATest, ConstructFromTextAndLength) {
  // A length of -1 reads up to the terminator; a null pointer gives empty text for any length.
  EXPECT_EQ(StringA("abc", -1).str(), "abc");
  EXPECT_EQ(StringA("abcdef", 3).str(), "abc");
  EXPECT_EQ(StringA(static_cast<const char*>(nullptr), -1).str(), "");
  EXPECT_EQ(StringA(static_cast<const char*>(nullptr), 5).str(), "");
  // An explicit length keeps embedded zero bytes.
  EXPECT_EQ(StringA("a\0b", 3).GetLength(), 3);
}

TEST(StringATest, TrimUsesTheCLocaleSpaces) {
  StringA s(" \t\n\v\f\rx y \t\n\v\f\r");
  s.TrimLeft();
  EXPECT_EQ(s.str(), "x y \t\n\v\f\r");
  s.TrimRight();
  EXPECT_EQ(s.str(), "x y");
  StringA high("\xA0x\xA0");  // not a space in the "C" locale
  high.TrimLeft();
  high.TrimRight();
  EXPECT_EQ(high.str(), "\xA0x\xA0");
  StringA blank("   ");
  blank.TrimLeft();
  EXPECT_TRUE(blank.IsEmpty());
}

TEST(StringATest, MakeLowerTouchesOnlyAsciiLetters) {
  // Only A to Z change; '[' and '@' sit right beside the uppercase range, and the UTF-8 bytes stay
  // as they are.
  StringA s("AZaz09[@\xC3\x84");
  s.MakeLower();
  EXPECT_EQ(s.str(), "azaz09[@\xC3\x84");
}

TEST(StringATest, LeftAndRightClamp) {
  const StringA s("abcdef");
  struct Case { int n; const char* left; const char* right; };
  // Counts below zero clamp to empty text, and counts past the length give the whole string.
  for (const Case& c : {Case{-5, "", ""}, Case{0, "", ""}, Case{2, "ab", "ef"},
                        Case{6, "abcdef", "abcdef"}, Case{100, "abcdef", "abcdef"}}) {
    EXPECT_EQ(s.Left(c.n).str(), c.left) << c.n;
    EXPECT_EQ(s.Right(c.n).str(), c.right) << c.n;
  }
}

TEST(StringATest, FindAndConcatenation) {
  StringA s("hello");
  EXPECT_EQ(s.Find("ll"), 2);
  EXPECT_EQ(s.Find("x"), -1);
  // An empty needle is found at 0.
  EXPECT_EQ(s.Find(""), 0);
  s += " ";
  s += std::string("big");
  s += StringA(" world");
  s += static_cast<const char*>(nullptr);
  EXPECT_EQ(s.str(), "hello big world");
  EXPECT_EQ((StringA("a") + "b" + std::string("c") + StringA("d")).str(), "abcd");
  std::string as_std = StringA("x");
  EXPECT_EQ(as_std, "x");
  s = static_cast<const char*>(nullptr);
  EXPECT_TRUE(s.IsEmpty());
}

}  // namespace
}  // namespace jrn::base
