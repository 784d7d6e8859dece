// The main window for real: an installation folder in a temp folder (the
// settings files, the sample plug-in), the platform's stand-in serving a
// test page, WebKitGTK, and the window thread's own loop. A scenario runs on
// a driver thread and reaches the window thread only through posted tasks,
// as the launcher's other threads do.
#ifndef TESTS_UI_MAIN_WINDOW_SUPPORT_H_
#define TESTS_UI_MAIN_WINDOW_SUPPORT_H_

#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Launcher/UI/DlgMain.h"
#include "standins/platform_server/platform_server.h"
#include "tests/network/log_capture.h"
#include "tests/support/temp_dir.h"

namespace jrn::ui_test {

constexpr int kWaitMs = 30000;

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // config.ini [app] lines (channel and test mode are added unless given).
  void WriteConfig(const std::string& app_lines);
  std::string ReadConfig() const;
  // The web page the stand-in serves as "/" (and every other name).
  void WritePage(const std::string& name, const std::string& html);
  std::string PageUrl(const std::string& name = "") const;

  // Creates the window as start-up does, runs the loop until the window
  // is gone, with |scenario| on a driver thread. The scenario ends by
  // asking for the exit (Exit) or by any other path that ends the window.
  void RunWindow(const std::function<void()>& scenario, int width = 1400, int height = 850);

  // Driver thread: runs |f| on the window thread and waits for it.
  void OnWindow(const std::function<void()>& f);
  // Driver thread: polls |done| on the window thread.
  bool WaitFor(const std::function<bool()>& done, int limit_ms = kWaitMs);
  // Driver thread: the browser exists and its page finished loading.
  bool WaitForPage();
  // Driver thread: posts message 2135, as the tray's exit does.
  void Exit();

  // Lines the sample plug-in wrote ("send type=1001 ... text=...", "event 6 0").
  std::vector<std::string> PluginRecord() const;
  bool PluginSaw(const std::string& part) const;
  // Drives the sample plug-in (reply=echo|badjson|none ...).
  void ControlPlugin(const std::string& lines);

  DlgMain* dlg() const { return dlg_; }
  jrn::kit::HWND hwnd() const;
  jrn::kit::RECT WindowRect() const;  // window thread
  jrn::test::LogCapture& log() { return jrn::test::LogCapture::Get(); }

  // The stand-in's plain-HTTP port, the same for the whole suite.
  static int page_port_;
  // What the start-up probe "read" as the page's Last-Modified.
  std::string page_last_modified_;
  jrn::test::TempDir dir_;
  jrn::standins::PlatformServer server_;

 private:
  DlgMain* dlg_ = nullptr;
  bool loop_running_ = false;
};

}  // namespace jrn::ui_test

#endif  // TESTS_UI_MAIN_WINDOW_SUPPORT_H_
