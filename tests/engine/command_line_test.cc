/*
 * Tests the engine's command-line parser. "--name=value" and a bare "--name" become switches and
 * plain words do not; the first of a repeated switch wins, and "--" ends switch parsing. Values
 * keep every '=' after the first, and GetArgv output parses back to the same switches.
 */
#include "platform/engine/command_line.h"

#include <gtest/gtest.h>

namespace jrn::engine {
namespace {

TEST(CommandLineTest, ReadsSwitchesWithAndWithoutValues) {
  CommandLine cl({"prog", "--type=renderer", "--flag", "plain", "--empty="});
  EXPECT_TRUE(cl.HasSwitch("type"));
  EXPECT_EQ(cl.GetSwitchValue("type"), "renderer");
  EXPECT_TRUE(cl.HasSwitch("flag"));
  // A bare switch has an empty value, the same as "--empty=".
  EXPECT_EQ(cl.GetSwitchValue("flag"), "");
  EXPECT_TRUE(cl.HasSwitch("empty"));
  EXPECT_FALSE(cl.HasSwitch("plain"));
}

TEST(CommandLineTest, FirstValueOfARepeatedSwitchWins) {
  CommandLine cl({"prog", "--type=a", "--type=b"});
  EXPECT_EQ(cl.GetSwitchValue("type"), "a");
}

TEST(CommandLineTest, EverythingAfterADoubleDashIsAnArgument) {
  CommandLine cl({"prog", "--", "--type=renderer"});
  EXPECT_FALSE(cl.HasSwitch("type"));
}

TEST(CommandLineTest, ValuesKeepEqualsSignsAndTheArgvRoundTrips) {
  // Splitting happens at the first '=' only, so the value keeps "a=%s".
  CommandLine cl({"prog", "--render-script-format=a=%s"});
  EXPECT_EQ(cl.GetSwitchValue("render-script-format"), "a=%s");
  cl.AppendSwitch("no-proxy-server");
  CommandLine again(cl.GetArgv());
  EXPECT_EQ(again.GetSwitchValue("render-script-format"), "a=%s");
  EXPECT_TRUE(again.HasSwitch("no-proxy-server"));
}

// argc 0 with a null argv, and an argv whose only entry is null, both give no switches.
TEST(CommandLineTest, NullAndEmptyArgvGiveAnEmptyCommandLine) {
  EXPECT_TRUE(CommandLine::FromArgv(0, nullptr).switches().empty());
  const char* argv[] = {nullptr};
  EXPECT_TRUE(CommandLine::FromArgv(1, argv).switches().empty());
}

}  // namespace
}  // namespace jrn::engine
