// The stand-in updater ends a running launcher the way the real one does:
// message 2135 to the main window, found by its window class.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/os/module_path.h"
#include "platform/os/process_spawn.h"
#include "tests/kit/kit_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

// The test dialog registers under this window class, and the updater looks for a window by it.
constexpr char16_t kMainWindowClass[] = u"DlgMainBA9C3BC0_DOVUVUZI";

class UpdaterExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The kit needs an X display, so without one the test is skipped rather than failed.
    if (!SetUpKit()) GTEST_SKIP() << "no X display";
    chmod(runtime_.path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    // The updater writes what it did to this file, and the tests look there for exit_posted=1 or
    // exit_posted=0.
    setenv("JRN_UPDATE_RECORD", runtime_.File("update.txt").c_str(), 1);
    setenv("JRN_UPDATE_SEND_EXIT", "1", 1);
  }
  void TearDown() override {
    unsetenv("JRN_UPDATE_SEND_EXIT");
    unsetenv("JRN_UPDATE_RECORD");
  }

  // Runs the stand-in updater with the launcher's switches and waits.
  int RunUpdater() {
    jrn::platform::PROCESS_INFORMATION info;
    if (!jrn::platform::SpawnProcess(
            {JRN_UPDATE_DOUBLE, "-hwnd:0", "-channel:nb01",
             "-quitmsgid:2135"},
            "", false, &info))
      return -1;
    int code = -1;
    // WaitForChild with a zero wait returns -1 while the child still runs. Polling it inside
    // PumpUntil keeps the dialog's messages flowing until the updater ends.
    PumpUntil([&] {
      code = jrn::platform::WaitForChild(info.dwProcessId, 0);
      return code != -1;
    });
    return code;
  }

  jrn::test::TempDir runtime_;
};

TEST_F(UpdaterExitTest, PostsTheQuitMessageToTheLaunchersWindow) {
  TestDlg dlg(u"main.xml", kMainWindowClass);
  ASSERT_NE(dlg.Create(nullptr, u"launcher", 0, 0), nullptr) << dlg.last_error();
  EXPECT_EQ(RunUpdater(), 0);
  // The message arrives after the updater's own exit, so the dialog's received list is pumped
  // until 2135 shows up.
  EXPECT_TRUE(PumpUntil([&] {
    for (const auto& m : dlg.received)
      if (m.message == 2135) return true;
    return false;
  }));
  EXPECT_NE(jrn::test::ReadFileBytes(runtime_.File("update.txt")).find("exit_posted=1"),
            std::string::npos);
}

TEST_F(UpdaterExitTest, WithoutALauncherWindowNothingIsPosted) {
  // With no window of that class, the updater still exits with 0 and records exit_posted=0.
  EXPECT_EQ(RunUpdater(), 0);
  EXPECT_NE(jrn::test::ReadFileBytes(runtime_.File("update.txt")).find("exit_posted=0"),
            std::string::npos);
}

}  // namespace
