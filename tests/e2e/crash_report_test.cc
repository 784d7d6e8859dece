// A real launcher crashed on purpose (a test-only plug-in writes through a
// null pointer in VivOdor_Start), on an X server of the test's own: the
// crash reporter's window shows, a user unchecks "Restart", types a comment
// and presses "Send"; the stand-in's collector gets the dump with every
// field, and the dump's stack, symbolized from the build's debug files
// (the installed programs are stripped as the .deb's are), names the
// crashing function and its file:line.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/os/process_spawn.h"
#include "tests/crash/minidump_reader.h"
#include "tests/e2e/demo_launcher_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kReporterClass[] = "DovuVuziBugReport";
// Where the reporter's skin puts its controls in the 500 x 340 window.
constexpr int kRestartX = 60, kRestartY = 209;
constexpr int kBoxX = 24, kBoxY = 202;
constexpr int kCommentX = 200, kCommentY = 150;
constexpr int kSendX = 366, kSendY = 286, kButtonWidth = 110, kButtonHeight = 32;
constexpr uint32_t kSkinBlue = 0x2D8CF0;
constexpr char kComment[] = "clicked Play";

// The line of |text| in |file|, counted from 1; 0 when absent.
int LineOf(const std::string& file, const std::string& text) {
  std::ifstream in(file);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.find(text) != std::string::npos) return number;
  }
  return 0;
}

std::string Output(const std::vector<std::string>& argv) {
  std::string output;
  int code = -1;
  jrn::platform::RunAndCapture(argv, 4 << 20, 120000, &output, &code);
  return output;
}

// The hex GNU build id readelf finds in |file|.
std::string ReadelfBuildId(const std::string& file) {
  const std::string notes = Output({"/usr/bin/readelf", "-n", file});
  const size_t at = notes.find("Build ID: ");
  if (at == std::string::npos) return {};
  return notes.substr(at + 10, notes.find_first_of("\r\n", at) - at - 10);
}

// The build id a module's CodeView record ("LEpB" + the id) holds, in hex.
std::string RecordedBuildId(const crash_test::DumpModule& module) {
  const auto& cv = module.cv_record;
  if (cv.size() <= 4 || std::string(cv.begin(), cv.begin() + 4) != "LEpB") return {};
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 4; i < cv.size(); ++i) {
    hex += kHex[cv[i] >> 4];
    hex += kHex[cv[i] & 15];
  }
  return hex;
}

class CrashReportTest : public DemoLauncherTest {
 protected:
  void SetUp() override {
    DemoLauncherTest::SetUp();
    if (HasFatalFailure()) return;
    const auto overwrite = fs::copy_options::overwrite_existing;
    fs::copy_file(jrn::test::BuildFolder() + "/BugReport", Install("BugReport"), overwrite);
    fs::copy_file(JRN_CRASH_PLUGIN, Install("libVornUI.so"), overwrite);
    // As the package installs them: no debug information beside the code.
    for (const char* program : {"DovuVuzi", "libVornUI.so"}) {
      Output({"/usr/bin/strip", Install(program)});
      ASSERT_EQ(Output({"/usr/bin/readelf", "-S", Install(program)}).find(".debug_info"),
                std::string::npos);
    }
    fs::create_directories(Install("Data"));
    std::ofstream(Install("Config/deployment.ini"), std::ios::app)
        << "\n[crash]\nupload_url=" << server_.CrashUploadUrl(jrn::standins::kApiHost) << "\n";
  }

  std::vector<std::string> Dumps() const { return jrn::test::InstalledDumps(dir_); }
  std::string ReporterLog() const {
    return jrn::test::ReadFileBytes(Install("BugReport_log01.txt"));
  }
  int BlueIn(XWindow window, int x, int y, int width, int height) const {
    return CountColourIn(window, x, y, width, height, kSkinBlue, 8);
  }
};

TEST_F(CrashReportTest, ACrashIsShownSentAndReadableWithSymbols) {
  ASSERT_TRUE(OpenDisplay(WindowManager::kPassive));
  Start();
  // The crash handler ends the launcher with 0 once the dump is written.
  EXPECT_EQ(launcher_->Wait(kWaitMs), 0) << Stderr();
  ASSERT_EQ(Dumps().size(), 1u) << Stderr();
  const std::string dump_path = Dumps()[0];
  const std::string dump = jrn::test::ReadFileBytes(dump_path);
  ASSERT_EQ(dump.compare(0, 4, "MDMP"), 0);

  XWindow report = 0;
  ASSERT_TRUE(WaitFor([&] {
    report = screen_->FindByClass(kReporterClass);
    return report && screen_->Viewable(report) && BlueIn(report, kSendX, kSendY, kButtonWidth,
                                                         kButtonHeight) > 1000;
  })) << ReporterLog();
  // "Restart" starts checked: its box is filled.
  EXPECT_GT(BlueIn(report, kBoxX, kBoxY, 14, 14), 50);
  ASSERT_TRUE(ClickIn(report, kRestartX, kRestartY));
  EXPECT_TRUE(WaitFor([&] { return BlueIn(report, kBoxX, kBoxY, 14, 14) < 10; }));
  ASSERT_TRUE(ClickIn(report, kCommentX, kCommentY));
  ASSERT_TRUE(XDoTool(std::string("type --delay 30 '") + kComment + "'"));
  ASSERT_TRUE(ClickIn(report, kSendX + kButtonWidth / 2, kSendY + kButtonHeight / 2));

  ASSERT_TRUE(WaitFor([&] { return !server_.CrashUploads().empty(); })) << ReporterLog();
  const jrn::standins::CrashUpload got = server_.CrashUploads()[0];
  EXPECT_EQ(got.dump, dump);
  EXPECT_EQ(got.dump_file_name, fs::path(dump_path).filename().string());
  EXPECT_EQ(got.fields.at("build_id"), ReadelfBuildId(Install("DovuVuzi")));
  EXPECT_EQ(got.fields.at("prod"), "DovuVuzi");
  EXPECT_EQ(got.fields.at("ver"), "1.0.0.1");
  EXPECT_EQ(got.fields.at("channel"), "e2e");
  EXPECT_EQ(got.fields.at("plat"), "Linux");
  EXPECT_EQ(got.fields.at("guid").size(), 32u);
  EXPECT_NE(got.fields.at("os").find("Linux"), std::string::npos);
  EXPECT_NE(dump_path.find("_" + got.fields.at("ptime") + ".dmp"), std::string::npos);
  EXPECT_EQ(got.fields.at("comments"), kComment);

  // Accepted: the dump goes and the reporter ends without a restart.
  EXPECT_TRUE(WaitFor([&] { return !screen_->Viewable(report) && Dumps().empty(); }))
      << ReporterLog();
  EXPECT_TRUE(WaitFor([&] { return ReporterLog().find("Crash report: done") != std::string::npos; }))
      << ReporterLog();
  EXPECT_EQ(ReporterLog().find("restarted"), std::string::npos) << ReporterLog();

  // Every module's build id is in the dump; the launcher's and the
  // crashing plug-in's are those of their files.
  const std::string uploaded = dir_.Write("uploaded.dmp", got.dump);
  const crash_test::Minidump read = crash_test::ReadMinidump(uploaded);
  ASSERT_TRUE(read.valid) << read.error;
  ASSERT_FALSE(read.modules.empty());
  for (const auto& module : read.modules)
    EXPECT_GE(RecordedBuildId(module).size(), 16u) << module.name;
  const crash_test::DumpModule* crashed = read.ModuleAt(read.Rip(read.exception_context));
  ASSERT_TRUE(crashed);
  EXPECT_EQ(crashed->name, Install("libVornUI.so"));
  EXPECT_EQ(RecordedBuildId(*crashed), ReadelfBuildId(Install("libVornUI.so")));
  bool launcher_seen = false;
  for (const auto& module : read.modules) {
    if (module.name != Install("DovuVuzi")) continue;
    launcher_seen = true;
    EXPECT_EQ(RecordedBuildId(module), got.fields.at("build_id"));
  }
  EXPECT_TRUE(launcher_seen);

  // The stack of the uploaded dump, from the build's debug files.
  const std::string stack = Output({"/bin/sh", std::string(JRN_SOURCE_DIR) + "/scripts/symbolize-dump.sh",
                                 uploaded, JRN_DEBUG_DIR});
  const std::string source = std::string(JRN_SOURCE_DIR) + "/tests/crash/crash_plugin.cc";
  const int line = LineOf(source, "*g_nowhere = value;");
  ASSERT_GT(line, 0);
  EXPECT_NE(stack.find("CrashForTheReport"), std::string::npos) << stack;
  EXPECT_NE(stack.find("crash_plugin.cc:" + std::to_string(line)), std::string::npos) << stack;
  EXPECT_NE(stack.find("VivOdor_Start"), std::string::npos) << stack;
  // For the record (--gtest_output=xml): the stack of one real crash.
  RecordProperty("symbolized_stack", stack);
}

}  // namespace
}  // namespace e2e
