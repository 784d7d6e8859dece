/*
 * Checks StringW::Format, a printf-style formatter producing UTF-16 text: the conversions it
 * supports, including wide and narrow string forms, non-ASCII units passed through as given,
 * growth past its first buffer, and the results it gives for a null argument, a trailing or
 * unknown specifier, %n, an oversized width and a null format.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/string_w.h"

namespace jrn::base {
namespace {

TEST(StringWFormatTest, Conversions) {
  StringW s;
  // %s and %ls take UTF-16 text, while %hs and %S take narrow text.
  s.Format(u"%s|%ls|%hs|%S|%c|%%", u"wide", u"w2", "narrow", "n2", u'Z');
  EXPECT_EQ(s.str(), u"wide|w2|narrow|n2|Z|%");
  // %I64d reads a 64-bit argument, as %lld does.
  s.Format(u"%d %i %u %x %X %o %05d %-4d| %+d %ld %lld %I64d %zu", -42, 7, 3u, 255u,
           255u, 8u, 42, 7, 5, -1L, 1LL << 40, -(1LL << 40), size_t{9});
  EXPECT_EQ(s.str(), u"-42 7 3 ff FF 10 00042 7   | +5 -1 1099511627776 -1099511627776 9");
  s.Format(u"%.2f %e %g", 3.14159, 1.0, 0.5);
  EXPECT_EQ(s.str(), u"3.14 1.000000e+00 0.5");
  // %*d takes the width 4 from the arguments before the value 7.
  s.Format(u"[%5s][%-5s][%.2s][%*d]", u"ab", u"ab", u"abcdef", 4, 7);
  EXPECT_EQ(s.str(), u"[   ab][ab   ][ab][   7]");
  s.Format(u"%d.%d.%d.%d", 1, 0, 0, 1);
  EXPECT_EQ(s.str(), u"1.0.0.1");
}

TEST(StringWFormatTest, NonAsciiAndSurrogatesPassThrough) {
  StringW s;
  s.Format(u"\x4E2D%s\xD83D\xDE00", u"\x6587");
  EXPECT_EQ(s.str(), u"\x4E2D\x6587\xD83D\xDE00");
  s.Format(u"%hs", "\xE4\xB8\xAD");  // UTF-8 in the C locale's ANSI code page
  EXPECT_EQ(s.str(), u"\x4E2D");
}

TEST(StringWFormatTest, GrowsPastTheFirstBuffer) {
  const std::u16string long_text(5000, u'q');
  StringW s;
  s.Format(u"<%s>", long_text.c_str());
  EXPECT_EQ(s.GetLength(), 5002);
  EXPECT_EQ(s.str(), u"<" + long_text + u">");
  // Exactly at the 512-unit boundary (511 units fit with the zero; 512 do not).
  const std::u16string t511(511, u'a'), t512(512, u'b');
  s.Format(u"%s", t511.c_str());
  EXPECT_EQ(s.GetLength(), 511);
  s.Format(u"%s", t512.c_str());
  EXPECT_EQ(s.GetLength(), 512);
}

TEST(StringWFormatTest, OddFormatsHaveADefinedResult) {
  StringW s;
  s.Format(u"%s", static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(s.str(), u"(null)");
  s.Format(u"abc%");
  EXPECT_EQ(s.str(), u"abc%");
  // An unknown specifier is copied out as is and uses no argument, so 5 still goes to the %d after
  // it.
  s.Format(u"%y%d", 5);
  EXPECT_EQ(s.str(), u"%y5");
  int untouched = 77;
  // %n prints nothing and writes nothing through its pointer.
  s.Format(u"a%nb", &untouched);
  EXPECT_EQ(s.str(), u"ab");
  EXPECT_EQ(untouched, 77);
  s = u"old";
  // An oversized width, like the null format below, leaves the string empty rather than keeping
  // the old text.
  s.Format(u"%99999999d", 1);  // a width beyond any sane field
  EXPECT_TRUE(s.IsEmpty());
  s = u"old";
  s.Format(nullptr);
  EXPECT_TRUE(s.IsEmpty());
}

}  // namespace
}  // namespace jrn::base
