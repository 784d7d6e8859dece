// The updater's command line as the launcher writes it, and what it refuses.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Updater/update_args.h"

namespace {

using jrn::updater::ParseUpdateArgs;
using jrn::updater::UpdateArgs;

// Builds an eleven-entry argv: the program path, then ten switches as the launcher writes them. It
// then removes each entry that starts with the prefix in drop and appends extra, so a case can
// swap one switch for a bad value.
std::vector<std::string> Argv(std::vector<std::string> extra = {}, const std::string& drop = "") {
  std::vector<std::string> argv = {"/opt/x/Update",        "-hwnd:0",
                                   "-channel:nb01",        "-ver:1.0.0.1",
                                   "-exename:DovuVuzi",    "-quitmsgid:2135",
                                   "-url:https://www.platform.test/", "-prod:演示 平台",
                                   "-newver:1.0.0.2",
                                   "-downloadurl:https://api.platform.test:18443/updates/a.deb",
                                   "-md5:0123456789abcdef0123456789ABCDEF"};
  // This guard is needed because rfind of an empty prefix at position 0 matches every string, so
  // without it an empty drop would erase the whole argv.
  if (!drop.empty())
    std::erase_if(argv, [&](const std::string& a) { return a.rfind(drop, 0) == 0; });
  // Extras always land after the base switches, so a repeated switch reaches the parser later than
  // the original one.
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

TEST(UpdateArgsTest, ReadsEverySwitchTheLauncherWrites) {
  UpdateArgs args;
  std::string error;
  ASSERT_TRUE(ParseUpdateArgs(Argv(), &args, &error)) << error;
  EXPECT_EQ(args.channel, "nb01");
  EXPECT_EQ(args.current_version, "1.0.0.1");
  EXPECT_EQ(args.new_version, "1.0.0.2");
  EXPECT_EQ(args.exe_name, "DovuVuzi");
  EXPECT_EQ(args.quit_message, 2135u);
  EXPECT_EQ(args.platform_url, "https://www.platform.test/");
  EXPECT_EQ(args.product, "演示 平台");
  EXPECT_EQ(args.download_url, "https://api.platform.test:18443/updates/a.deb");
  EXPECT_EQ(args.md5, "0123456789abcdef0123456789ABCDEF");
}

// Both extras repeat a switch after its first copy, one of them with a path-climbing launcher
// name. The earlier values surviving shows that a later copy cannot replace one already read.
// Passing nullptr for the error is accepted on success.
TEST(UpdateArgsTest, TheFirstOfARepeatedSwitchWins) {
  UpdateArgs args;
  ASSERT_TRUE(ParseUpdateArgs(Argv({"-newver:9.9", "-exename:../../bin/sh"}), &args, nullptr));
  EXPECT_EQ(args.new_version, "1.0.0.2");
  EXPECT_EQ(args.exe_name, "DovuVuzi");
}

// Each case drops one switch and may put back a bad copy, so the parse must fail and name the
// problem. The bad copies include a doubled dot, a shell separator, plain http and file:
// addresses, a four-character digest, a 32-character digest ending in g, a launcher name with ..
// in it, and a 5000-character product.
TEST(UpdateArgsTest, RefusesWhatAnUpdateCannotGoOnWith) {
  struct Case {
    const char* drop;
    std::vector<std::string> extra;
    const char* why;
  } cases[] = {
      {"-newver:", {}, "new version"},
      {"-newver:", {"-newver:1.0..2"}, "new version"},
      {"-newver:", {"-newver:1.0.0.2;rm"}, "new version"},
      {"-ver:", {}, "current version"},
      {"-downloadurl:", {}, "download address"},
      {"-downloadurl:", {"-downloadurl:http://api.platform.test/a.deb"}, "download address"},
      {"-downloadurl:", {"-downloadurl:file:///etc/passwd"}, "download address"},
      {"-md5:", {}, "digest"},
      {"-md5:", {"-md5:0123"}, "digest"},
      {"-md5:", {"-md5:0123456789abcdef0123456789abcdeg"}, "digest"},
      {"-exename:", {}, "launcher's name"},
      {"-exename:", {"-exename:../DovuVuzi"}, "launcher's name"},
      {"-exename:", {"-exename:.."}, "launcher's name"},
      {"-prod:", {"-prod:" + std::string(5000, 'x')}, "too long"},
  };
  for (const Case& c : cases) {
    // The trace gives the dropped prefix and at most 60 characters of the replacement, so the
    // 5000-character product does not flood the failure output.
    SCOPED_TRACE(c.drop + (c.extra.empty() ? std::string() : " -> " + c.extra[0].substr(0, 60)));
    UpdateArgs args;
    std::string error;
    EXPECT_FALSE(ParseUpdateArgs(Argv(c.extra, c.drop), &args, &error));
    // The error text must contain the case's phrase, so each refusal is tied to the switch that
    // caused it.
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

}  // namespace
