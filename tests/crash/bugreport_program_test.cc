// The reporter program itself, without a display, against the stand-in's
// collector: a reporter killed while its upload waits for the answer
// leaves the report whole, and the next run sends it.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/os/module_path.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/crash/report_test_dumps.h"
#include "tests/support/launcher_install.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using jrn::test::DumpFileName;
using jrn::test::ReadFileBytes;
using jrn::test::WellFormedDump;

// Sixty seconds. Used both as the polling deadline and as the limit on waiting for a reporter run
// to end.
constexpr int kWaitMs = 60000;

// Polls |condition| every 20 ms until it holds or kWaitMs passes. It checks once more after the
// deadline, so a condition met during the last sleep still counts.
bool WaitFor(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

class BugReportProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(jrn::standins::StandardServerOptions()));
    fs::create_directories(Install("Config"));
    fs::copy_file(jrn::platform::ExecutableDir() + "/BugReport", Install("BugReport"));
    for (const char* folder : {"run", "xdg", "cache", "home"}) {
      fs::create_directories(dir_.File(folder));
      chmod(dir_.File(folder).c_str(), 0700);
    }
    jrn::test::WriteDeployment(dir_, jrn::test::DeploymentIni(server_) + "\n[crash]\nupload_url=" +
                                         server_.CrashUploadUrl(jrn::standins::kApiHost) + "\n");
  }

  std::string Install(const std::string& name) const { return jrn::test::InstallPath(dir_, name); }
  std::string Dumps(const std::string& name = "") const { return Install("Data/Dumps/" + name); }

  // Starts the reporter with --send-kept and an environment built from the temp folder. Its
  // standard error goes to a file named after |name|, so the two runs can be told apart.
  std::unique_ptr<jrn::test::Launcher> Run(const std::string& name) {
    return std::make_unique<jrn::test::Launcher>(
        std::vector<std::string>{Install("BugReport"), "--send-kept", "DovuVuzi"},
        jrn::test::LauncherEnvironment(dir_, {}, false), dir_.File(name + ".stderr.txt"));
  }
  // The reporter's log file in the installation folder, read whole; it is attached to failure
  // messages.
  std::string Log() const { return ReadFileBytes(Install("BugReport_log01.txt")); }

  jrn::standins::PlatformServer server_;
  jrn::test::TempDir dir_;
};

TEST_F(BugReportProgramTest, KilledWhileItsUploadWaitsLeavesTheReportForTheNextRun) {
  const std::string bytes = WellFormedDump(2, 2048, 'k');
  const std::string name = DumpFileName(1797188082);
  dir_.Write("install/Data/Dumps/" + name, bytes);
  const std::string note = dir_.Write("install/Data/Dumps/" + name + ".send",
                                      "time=1797188090\ncomment=killed mid-upload\n");
  // Every upload request is held unanswered, so the first reporter is still waiting for the answer
  // when it is killed.
  server_.HoldRequests(
      [](const jrn::standins::RequestRecord& request) { return request.path == "/crash/upload"; });

  auto first = Run("first");
  // Also stops waiting when the reporter ends early, so a failed run is reported at once with its
  // standard error rather than after the full minute.
  ASSERT_TRUE(WaitFor([&] { return server_.HeldCount() == 1 || !first->Running(); }))
      << first->Stderr();
  ASSERT_EQ(server_.HeldCount(), 1u) << first->Stderr() << Log();
  // Killed while its request is held: the dump and its .send note must both be unchanged, byte for
  // byte.
  first->Kill();
  EXPECT_EQ(ReadFileBytes(Dumps(name)), bytes);
  EXPECT_EQ(ReadFileBytes(note), "time=1797188090\ncomment=killed mid-upload\n");
  // The held request is released only after the kill, so the first run never sees an answer.
  server_.ReleaseHeld();

  // Uploads are answered now. The second run must send the kept dump with the note's comment, then
  // remove both files.
  auto second = Run("second");
  ASSERT_EQ(second->Wait(kWaitMs), 0) << second->Stderr() << Log();
  EXPECT_FALSE(fs::exists(Dumps(name)));
  EXPECT_FALSE(fs::exists(note));
  const auto uploads = server_.CrashUploads();
  ASSERT_FALSE(uploads.empty());
  EXPECT_EQ(uploads.back().dump, bytes);
  // The comment line of the .send note becomes the upload's comments field.
  EXPECT_EQ(uploads.back().fields.at("comments"), "killed mid-upload");
  EXPECT_NE(Log().find("accepted (CrashID=bp-"), std::string::npos) << Log();
}

// Without a display the user cannot be asked: the dump is sent only when
// "always send" was chosen, and kept otherwise.
TEST_F(BugReportProgramTest, WithoutADisplayOnlyAlwaysSendSends) {
  struct Case {
    const char* what;
    const char* always_send;  // the file's content; null: none
    bool sent;
  } cases[] = {{"never chosen", nullptr, false},
               {"chosen off", "0\n", false},
               {"always send", "1\n", true}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own XDG_STATE_HOME folder, so an always_send file written for one case
    // cannot affect the next.
    const std::string state = dir_.File("state" + std::to_string(++run));
    if (c.always_send) dir_.Write("state" + std::to_string(run) + "/DovuVuzi/crash/always_send",
                                  c.always_send);
    // A different file name and fill byte for each run keep one case's dump from passing for
    // another's.
    const std::string name = DumpFileName(1797188000 + run);
    const std::string bytes = WellFormedDump(1, 512, static_cast<char>('a' + run));
    dir_.Write("install/Data/Dumps/" + name, bytes);
    // Uploads are counted before the run, so each case checks only what it added.
    const size_t before = server_.CrashUploads().size();
    jrn::test::Launcher reporter(
        {Install("BugReport"), "DovuVuzi"},
        jrn::test::LauncherEnvironment(dir_, {"XDG_STATE_HOME=" + state}, false),
        dir_.File("nodisplay.stderr.txt"));
    ASSERT_EQ(reporter.Wait(kWaitMs), 0) << reporter.Stderr() << Log();
    const auto uploads = server_.CrashUploads();
    if (c.sent) {
      ASSERT_EQ(uploads.size(), before + 1);
      EXPECT_EQ(uploads.back().dump, bytes);
      EXPECT_FALSE(fs::exists(Dumps(name)));
      // The launcher is started again after a report sent without asking.
      EXPECT_NE(Log().find("DovuVuzi could not be restarted"), std::string::npos) << Log();
    } else {
      EXPECT_EQ(uploads.size(), before);
      EXPECT_EQ(ReadFileBytes(Dumps(name)), bytes);
      EXPECT_NE(Log().find("no display or skin"), std::string::npos) << Log();
      // A kept dump is removed, so the next case starts with only its own.
      fs::remove(Dumps(name));
    }
  }
}

// A program name with path parts is refused with exit code 2 before anything is sent, and the dump
// stays in place.
TEST_F(BugReportProgramTest, ABadCommandLineIsRefusedWithALogLine) {
  dir_.Write("install/Data/Dumps/" + DumpFileName(5), WellFormedDump());
  jrn::test::Launcher reporter({Install("BugReport"), "../../usr/bin/xterm"},
                               jrn::test::LauncherEnvironment(dir_, {}, false),
                               dir_.File("bad.stderr.txt"));
  EXPECT_EQ(reporter.Wait(kWaitMs), 2) << reporter.Stderr();
  EXPECT_NE(Log().find("not a plain executable file name"), std::string::npos) << Log();
  EXPECT_TRUE(fs::exists(Dumps(DumpFileName(5))));
  EXPECT_TRUE(server_.CrashUploads().empty());
}

}  // namespace
