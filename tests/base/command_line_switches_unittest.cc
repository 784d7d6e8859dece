/*
 * Checks how CommandLineSwitches splits a UTF-16 command line into switches. A table pairs input
 * texts with the name-to-value map each must give. Further tests cover lookup that ignores case,
 * Parse replacing the whole map, and long or odd input that must still finish with a small result.
 * Parse below flattens the parsed map into plain u16strings, so whole maps compare with a single
 * EXPECT_EQ.
 */
#include "base/command_line_switches.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace jrn::base {
namespace {

// Copies every parsed name and value out through str(), so the result no longer depends on the
// parser's own string types. The table shows the parser already keeps only the first of duplicate
// names, so this map never sees a name twice.
std::map<std::u16string, std::u16string> Parse(const std::u16string& text) {
  std::map<std::u16string, std::u16string> out;
  const CommandLineSwitches parsed(text);
  for (const auto& [name, value] : parsed.switches()) {
    out[name.str()] = value.str();
  }
  return out;
}

using Switches = std::map<std::u16string, std::u16string>;

TEST(CommandLineSwitchesTest, ParsingRules) {
  struct Case { std::u16string text; Switches want; };
  // Rules the table fixes: names are lowercased and values keep their case. The first of duplicate
  // names wins, even when they differ in case. A value needs ':' and ends at a blank unless
  // quoted, and an unterminated quote runs to the end of the text. A bare '-' or an empty name
  // adds nothing.
  const Case cases[] = {
      {u"-Wallpaper", {{u"wallpaper", u""}}},
      {u"/wallpaper", {{u"wallpaper", u""}}},
      {u"-url:\"a b\"", {{u"url", u"a b"}}},
      {u"-ver:1.2 -channel:x", {{u"ver", u"1.2"}, {u"channel", u"x"}}},
      {u"-ver:1 -ver:2", {{u"ver", u"1"}}},
      {u"-VER:1 -ver:2", {{u"ver", u"1"}}},
      {u"-key value", {{u"key", u""}}},
      {u"-a: -b", {{u"a", u""}, {u"b", u""}}},
      {u"-a:", {{u"a", u""}}},
      {u"-url:\"unterminated -x:y", {{u"url", u"unterminated -x:y"}}},
      {u"-url:\"\" -n", {{u"url", u""}, {u"n", u""}}},
      {u"-Name:MixedCase", {{u"name", u"MixedCase"}}},
      {u"-", {}},
      {u"text -", {}},
      {u"- -x", {{u"x", u""}}},
      {u"-:v", {}},
      {u"", {}},
      {u"no switches here", {}},
      // Every '-' or '/' starts a switch, also inside a value after a blank
      // or inside an unquoted path.
      {u"C:/Program/app.exe -wallpaper", {{u"program/app.exe", u""}, {u"wallpaper", u""}}},
      {u"-url:http://h/p", {{u"url", u"http://h/p"}}},
      {u"-v:a b/c", {{u"v", u"a"}, {u"c", u""}}},
      {u"-exename:\"C:\\Game Dir\\DovuVuzi.exe\" -quitmsgid:2135",
       {{u"exename", u"C:\\Game Dir\\DovuVuzi.exe"}, {u"quitmsgid", u"2135"}}},
      {u"\t-a\t-b", {{u"a", u""}, {u"b", u""}}},
      {u"-\x4E2D:\x6587", {{u"\x4E2D", u"\x6587"}}},
  };
  for (const Case& c : cases) {
    // The message narrows each UTF-16 unit to a char only to show which case failed, so non-ASCII
    // units print mangled.
    EXPECT_EQ(Parse(c.text), c.want) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(CommandLineSwitchesTest, LookupIgnoresCase) {
  CommandLineSwitches s(u"-Wallpaper -Channel:Abc");
  EXPECT_TRUE(s.HasSwitch(u"WALLPAPER"));
  EXPECT_TRUE(s.HasSwitch(u"wallpaper"));
  EXPECT_FALSE(s.HasSwitch(u"url"));
  EXPECT_EQ(s.GetValue(u"CHANNEL").str(), u"Abc");
  EXPECT_TRUE(s.GetValue(u"none").IsEmpty());
  EXPECT_EQ(s.text().str(), u"-Wallpaper -Channel:Abc");
}

TEST(CommandLineSwitchesTest, ParseReplacesTheMap) {
  CommandLineSwitches s(u"-a -b");
  s.Parse(u"-c");
  EXPECT_FALSE(s.HasSwitch(u"a"));
  EXPECT_TRUE(s.HasSwitch(u"c"));
  s.Parse(u"");
  EXPECT_TRUE(s.switches().empty());
}

// Twenty thousand quote-laden fragments, a hundred thousand quotes after one switch, and zero
// units inside a name: each must parse to a handful of switches at most.
TEST(CommandLineSwitchesTest, HostileTextEndsCleanly) {
  std::u16string many;
  for (int i = 0; i < 20000; ++i) many += u"-\"/:\" ";
  CommandLineSwitches s(many);
  EXPECT_LE(s.switches().size(), 2u);
  std::u16string quotes(100000, u'"');
  quotes = u"-q:" + quotes;
  EXPECT_EQ(CommandLineSwitches(quotes).GetValue(u"q").str(), u"");
  std::u16string zeros(16, u'\0');
  zeros = u"-a" + zeros + u"-b";
  CommandLineSwitches z(zeros);
  EXPECT_EQ(z.switches().size(), 1u);  // the zero is part of the name
}

}  // namespace
}  // namespace jrn::base
