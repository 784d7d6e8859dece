/*
 * These tests check how the launcher starts its updater. StartUpdater spawns the test updater,
 * copied beside a launcher path in a folder whose name has blanks. That updater records its
 * working directory, arguments and session in a file the tests read back. BuildUpdaterArgv and
 * BuildUpdateArguments are checked directly, for the argument vector and for the quoted switch
 * line that ParseArgs reads. Install must run before each start because it writes the
 * configuration and resets settings. TearDown resets the agent, path caches, settings and
 * deployment, all shared across the process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "Common/Utils/Deployment.h"
#include "Common/Utils/Utils.h"
#include "Launcher/Logic/AppSettings.h"
#include "Launcher/Logic/UpdateAgent.h"
#include "Launcher/Logic/UpdateCheck.h"
#include "base/string_conversions.h"
#include "platform/os/module_path.h"
#include "tests/network/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using jrn::test::LogCapture;

// An installation in a folder with blanks: the launcher's path, its
// configuration and the stand-in updater beside it.
class UpdaterLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The blanks in this path check that it reaches the updater whole, as cwd and argv[0].
    folder_ = root_.File("Program Files/Dovu Vuzi");
    fs::create_directories(folder_ + "/Config");
    fs::copy_file(JRN_UPDATE_DOUBLE, folder_ + "/Update");
    // The deployment supplies the web address and product name that become -url and -prod.
    Deployment deployment;
    deployment.platform_web_address = "https://www.platform.test/";
    deployment.product_display_name = u"租号玩家";
    SetDeployment(deployment);
    setenv("JRN_UPDATE_RECORD", root_.File("update.txt").c_str(), 1);
    LogCapture::Get().Clear();
  }
  void TearDown() override {
    CUpdateAgent::ResetForTesting();
    ResetPathCachesForTesting();
    ResetSettingsForTesting();
    SetDeployment(Deployment());
    unsetenv("JRN_UPDATE_RECORD");
  }

  // Each test gives its own [app] lines, and ver.ini always holds 1.0.0.1419. Settings are reset
  // after the path override so the next read comes from this folder's Config files.
  void Install(const std::string& app_section) {
    root_.Write("Program Files/Dovu Vuzi/Config/config.ini", "[app]\n" + app_section);
    root_.Write("Program Files/Dovu Vuzi/Config/ver.ini", "[basic]\nver=1.0.0.1419\n");
    OverrideExecutablePathForTesting(jrn::base::Utf8ToWide(folder_ + "/DovuVuzi"));
    ResetSettingsForTesting();
  }

  // The double's record: its cwd=, argN= and own_session= lines (what it
  // finds of the launcher is for the end-to-end tests).
  std::vector<std::string> Record() {
    std::string text;
    // Polls up to 3000 times at 10 ms, about 30 seconds, until arg0= appears. The updater runs on
    // its own and writes after StartUpdater has returned.
    for (int i = 0; i < 3000 && text.find("arg0=") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      text = jrn::test::ReadFileBytes(root_.File("update.txt"));
    }
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      // Only cwd=, arg… and own_session= lines are kept, in file order, so fixed indexes such as 3
      // for arg2 hold.
      if (line.rfind("cwd=", 0) == 0 || line.rfind("arg", 0) == 0 ||
          line.rfind("own_session=", 0) == 0)
        lines.push_back(line);
    }
    return lines;
  }

  jrn::test::TempDir root_;
  std::string folder_;
};

TEST_F(UpdaterLaunchTest, StartsTheUpdaterInTheLaunchersFolderWithItsSwitches) {
  Install("channel=nb01\n");
  CUpdateAgent::NewestVersion = "1.0.0.1500";
  // As the check stores it: the URL in the ANSI code page.
  CUpdateAgent::DownloadUrl = jrn::base::Utf8ToAnsi("https://dl.platform.test/版本 2.zip");
  CUpdateAgent::DownloadMd5 = "0123456789abcdef0123456789abcdef";
  ASSERT_TRUE(StartUpdater());
  // The -ver value is whatever GetVersion reports, so it is read here instead of written out.
  const std::string version = jrn::base::WideToUtf8(GetVersion()).str();
  // There are eleven arguments, the updater path and ten switches. The URL stored in ANSI arrives
  // in UTF-8, and its blank stays inside the one argument.
  EXPECT_EQ(Record(), (std::vector<std::string>{
                          "cwd=" + folder_,
                          "arg0=" + folder_ + "/Update",
                          "arg1=-hwnd:0",
                          "arg2=-channel:nb01",
                          "arg3=-ver:" + version,
                          "arg4=-exename:DovuVuzi",
                          "arg5=-quitmsgid:2135",
                          "arg6=-url:https://www.platform.test/",
                          "arg7=-prod:租号玩家",
                          "arg8=-newver:1.0.0.1500",
                          "arg9=-downloadurl:https://dl.platform.test/版本 2.zip",
                          "arg10=-md5:0123456789abcdef0123456789abcdef",
                          // Out of the launcher's group and terminal.
                          "own_session=1",
                      }));
  // The log names the updater Update.exe and joins the switches with blanks after the quoted path.
  EXPECT_TRUE(LogCapture::Get().Contains("Start Update.exe, path=\"" + folder_ +
                                         "/Update\" -hwnd:0 -channel:nb01 -ver:"));
  EXPECT_TRUE(LogCapture::Get().Contains(
      " -newver:1.0.0.1500 -downloadurl:https://dl.platform.test/"));
}

// Announced values are the service's: whatever they hold stays inside its
// own switch.
TEST_F(UpdaterLaunchTest, AnnouncedValuesCannotAddSwitches) {
  Install("channel=nb01\n");
  // Values from the service that hold blanks, quotes and another switch's text each stay inside
  // their own element. The -url at index 6 is still the deployment's.
  CUpdateAgent::NewestVersion = "1.0.0.9 -url:http://evil.test";
  CUpdateAgent::DownloadUrl = "https://dl.platform.test/a.zip\" -exename:evil";
  CUpdateAgent::DownloadMd5 = "ab12 -quitmsgid:15";
  const std::vector<std::string> argv = BuildUpdaterArgv();
  ASSERT_EQ(argv.size(), 11u);
  EXPECT_EQ(argv[8], "-newver:1.0.0.9 -url:http://evil.test");
  EXPECT_EQ(argv[9], "-downloadurl:https://dl.platform.test/a.zip\" -exename:evil");
  EXPECT_EQ(argv[10], "-md5:ab12 -quitmsgid:15");
  EXPECT_EQ(argv[6], "-url:https://www.platform.test/");
}

TEST_F(UpdaterLaunchTest, UpdateKeyOverridesTheChannel) {
  // With both keys present, update= wins; it appears as arg2, the fourth kept line after cwd, arg0
  // and arg1.
  Install("channel=nb01\nupdate=nb02\n");
  ASSERT_TRUE(StartUpdater());
  EXPECT_EQ(Record().at(3), "arg2=-channel:nb02");
}

TEST_F(UpdaterLaunchTest, AValueWithBlanksAndQuotesStaysOneArgument) {
  Install("channel=nb01\nupdate=x -url:http://evil.test \"-prod:y\"\n");
  ASSERT_TRUE(StartUpdater());
  std::vector<std::string> record = Record();
  // Thirteen lines means cwd, arg0 through arg10 and own_session, so the blanks and quotes did not
  // split arg2.
  ASSERT_EQ(record.size(), 13u);
  EXPECT_EQ(record[3], "arg2=-channel:x -url:http://evil.test \"-prod:y\"");
  EXPECT_EQ(record[7], "arg6=-url:https://www.platform.test/");
}

TEST_F(UpdaterLaunchTest, MissingUpdaterIsLoggedAsAFailure) {
  Install("channel=nb01\n");
  // With the copied updater removed, the spawn fails, StartUpdater returns false and the failure
  // is logged.
  fs::remove(folder_ + "/Update");
  EXPECT_FALSE(StartUpdater());
  EXPECT_TRUE(LogCapture::Get().Contains("Start Update.exe failed"));
}

TEST_F(UpdaterLaunchTest, CheckArgumentsQuoteEveryValue) {
  Install("channel=nb01 -prod:Evil\n");
  const StringW args = BuildUpdateArguments();
  // Each value is put in quotes, so a channel with a blank still opens as -channel:"nb01
  // -prod:Evil".
  EXPECT_EQ(jrn::base::WideToUtf8(args).str().rfind(
                "-channel:\"nb01 -prod:Evil\" -ver:\"", 0),
            0u);
  // Read back by the updater-argument parser, a hostile channel stays the
  // channel (without its quotes) and changes no other switch.
  struct Case { const char* channel; const char* read; } cases[] = {
      {"nb01 -prod:Evil", "nb01 -prod:Evil"},
      {"nb01\" -prod:\"Evil", "nb01 -prod:Evil"},
      {"x\" -url:\"http://evil.test", "x -url:http://evil.test"},
      {"-quitmsgid:1 /exename:e", "-quitmsgid:1 /exename:e"},
      {"\"", ""},
  };
  // Embedded quotes are dropped when read back. A channel that closes its quote and opens another
  // switch still lands whole in the channel, and a lone quote reads as an empty channel. Every
  // other field keeps its normal value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    Install(std::string("channel=") + c.channel + "\n");
    // Install runs per case so settings re-read the new channel before the built line goes to
    // ParseArgs.
    ASSERT_TRUE(CUpdateAgent::ParseArgs(BuildUpdateArguments()));
    EXPECT_EQ(CUpdateAgent::UpdateChannel.str(), c.read);
    // Version and product are converted from ANSI before comparing, matching how the agent's
    // fields hold them.
    EXPECT_EQ(jrn::base::AnsiToUtf8(CUpdateAgent::UpdateVersion).str(),
              jrn::base::WideToUtf8(GetVersion()).str());
    EXPECT_EQ(CUpdateAgent::UpdateExeName.str(), "DovuVuzi");
    EXPECT_EQ(CUpdateAgent::UpdateQuitMessage, 2135);
    EXPECT_EQ(CUpdateAgent::UpdateUrl.str(), "https://www.platform.test/");
    EXPECT_EQ(jrn::base::AnsiToUtf8(CUpdateAgent::UpdateProduct).str(), "租号玩家");
  }
}

}  // namespace
