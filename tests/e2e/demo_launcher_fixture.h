// The real launcher from an installation folder on the demo web client
// (deploy/demo/web over HTTPS from the platform's stand-in), alone on an X
// server of the test's own, with a stand-in of the user's default browser
// that records what it is asked to open. Driven with real input, checked
// on screen. For the e2e tests of what a user sees.
#ifndef TESTS_E2E_DEMO_LAUNCHER_FIXTURE_H_
#define TESTS_E2E_DEMO_LAUNCHER_FIXTURE_H_

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/e2e/private_display.h"
#include "tests/e2e/screen_state.h"
#include "tests/support/launcher_install.h"
#include "tests/support/temp_dir.h"

namespace e2e {

// The demo page's caption strip.
constexpr uint32_t kCaptionColour = 0x12AB34;
// Where the demo page's buttons are, in the 1400 x 850 main window.
constexpr int kButtonX = 195;
constexpr int kMinPageY = 158;
constexpr int kMaxPageY = 198;
constexpr int kForegroundY = 237;
constexpr int kChatY = 276;
constexpr int kPluginY = 400;
// The chat window and what the launcher's script adds to the demo chat:
// its banner (the drag area) and the − and × in it, in the page's view,
// which the skin's 1-pixel border surrounds.
constexpr char kChatTitle[] = "在线客服";
constexpr uint32_t kChatBannerColour = 0x1677FF;
constexpr int kChatMinX = 788;
constexpr int kChatCloseX = 816;
constexpr int kChatButtonsY = 18;

class DemoLauncherTest : public ::testing::Test {
 protected:
  using Clock = std::chrono::steady_clock;
  static constexpr char kWebHost[] = "web.platform.test";
  // Bounds every wait; never a timing check.
  static constexpr int kWaitMs = 30000;

  void SetUp() override {
    const char* display = getenv("DISPLAY");
    outer_display_ = display ? display : "";
    jrn::standins::PlatformServerOptions options = jrn::standins::StandardServerOptions();
    options.static_dir = SiteDir();
    ASSERT_TRUE(server_.Start(options));
    server_.SetChannelReply(
        jrn::standins::Reply::Json(R"({"status_code":1000,"data":{"is_checking":0}})"));
    server_.SetUpdateReply(jrn::standins::Reply::Json(R"({"code":0,"data":{"version":"1.0.0.1"}})"));
    jrn::test::LayOutInstallation(dir_, AppLines(""));
    WriteDeployment();
    InstallDefaultBrowser();
  }

  void TearDown() override {
    launcher_.reset();
    screen_.reset();
    display_.reset();
    if (outer_display_.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", outer_display_.c_str(), 1);
  }

  // The web client the stand-in serves.
  virtual std::string SiteDir() const { return std::string(JRN_SOURCE_DIR) + "/deploy/demo/web"; }

  // A fresh X server for what follows (DISPLAY of this process and of the
  // launchers started from now on); the previous one ends.
  bool OpenDisplay(WindowManager manager) {
    launcher_.reset();
    screen_.reset();
    display_.reset();
    display_ = std::make_unique<PrivateDisplay>(
        dir_.File("wm" + std::to_string(++displays_opened_)), manager);
    if (display_->name().empty()) {
      ADD_FAILURE() << display_->error();
      return false;
    }
    setenv("DISPLAY", display_->name().c_str(), 1);
    screen_ = std::make_unique<ScreenState>();
    return screen_->connected();
  }

  std::string Install(const std::string& name) const { return jrn::test::InstallPath(dir_, name); }
  std::string WebUrl() const {
    return "https://" + std::string(kWebHost) + ":" + std::to_string(server_.https_port());
  }
  std::string AppLines(const std::string& extra) const {
    return "channel=e2e\nDescription=E2E Launcher\nmain_url=" + WebUrl() + "\n" + extra;
  }
  void WriteConfig(const std::string& extra) const {
    jrn::test::WriteAppConfig(dir_, AppLines(extra));
  }

  // The web host on the stand-in; the demo's own link fragment sends the
  // platform's site to the default browser.
  void WriteDeployment() const {
    jrn::test::DeploymentOptions options;
    options.client_url = WebUrl();
    options.chat_url = WebUrl() + "/chat.html";
    options.product_display_name = "Product";
    options.extra_pins = {{kWebHost, jrn::standins::kApiAddress},
                          {"www.platform.test", jrn::standins::kApiAddress}};
    std::string ini = jrn::test::DeploymentIni(server_, options);
    const size_t web = ini.find("[web]\n");
    if (web != std::string::npos)
      ini.insert(web + 6, "chat_link_fragments=www.platform.test\n");
    jrn::test::WriteDeployment(dir_, ini);
  }

  // The user's default browser for http and https, in the launcher's own
  // XDG folders: GIO's real route (mimeapps.list, a .desktop entry) starts
  // a recorder that writes one line per address.
  void InstallDefaultBrowser() const {
    const std::string recorder = dir_.File("record-uri");
    std::ofstream(recorder) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '"
                            << dir_.File("launches.txt") << "'\n";
    chmod(recorder.c_str(), 0755);
    std::filesystem::create_directories(dir_.File("home/.local/share/applications"));
    std::ofstream(dir_.File("home/.local/share/applications/jrn-test-browser.desktop"))
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << recorder
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(dir_.File("home/mimeapps.list"))
        << "[Default Applications]\nx-scheme-handler/http=jrn-test-browser.desktop\n"
           "x-scheme-handler/https=jrn-test-browser.desktop\n";
  }

  // The addresses the default browser was asked to open, in order.
  std::vector<std::string> BrowserLaunches() const {
    std::vector<std::string> lines;
    std::istringstream in(jrn::test::ReadFileBytes(dir_.File("launches.txt")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<jrn::test::Launcher> StartLauncher(const std::string& name) {
    return std::make_unique<jrn::test::Launcher>(
        std::vector<std::string>{Install("DovuVuzi")},
        jrn::test::LauncherEnvironment(
            dir_, {"VORNUI_SAMPLE_RECORD=" + dir_.File("plugin.txt"),
                   // No session bus: GIO must neither wait for one nor start one.
                   "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_.File("no-bus")}),
        dir_.File(name + ".stderr.txt"));
  }
  void Start() {
    launcher_ = StartLauncher("launcher");
    ASSERT_NE(launcher_->pid(), 0);
  }

  std::string Stderr() const { return launcher_ ? launcher_->Stderr() : ""; }
  bool Said(const std::string& text) const { return Stderr().find(text) != std::string::npos; }
  bool PluginSaw(const std::string& part) const {
    return jrn::test::ReadFileBytes(dir_.File("plugin.txt")).find(part) != std::string::npos;
  }

  // Polls |done| until it holds, for at most |limit_ms|.
  static bool WaitFor(const std::function<bool()>& done, int limit_ms = kWaitMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (Clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }

  // The main window once it shows the demo page's caption strip; 0 when it
  // did not come.
  XWindow WaitForMainPage() {
    XWindow window = 0;
    WaitFor([&] {
      window = screen_->FindByClass(jrn::test::kMainWindowClass);
      if (!screen_->Viewable(window)) return !launcher_->Running();
      const ScreenRect r = screen_->Rect(window);
      return Said("OnLoadEnd:") && screen_->Pixel(r.x + 300, r.y + 20) == kCaptionColour;
    }, 60000);
    return launcher_->Running() && screen_->Viewable(window) ? window : 0;
  }

  // Clicks at (x, y) of |window|'s area.
  bool ClickIn(XWindow window, int x, int y) {
    const ScreenRect r = screen_->Rect(window);
    return r.width > 0 && ClickAt(r.x + x, r.y + y);
  }

  // The colour at (x, y) of |window|'s area.
  uint32_t PixelIn(XWindow window, int x, int y) const {
    const ScreenRect r = screen_->Rect(window);
    return screen_->Pixel(r.x + x, r.y + y);
  }

  // How many pixels of |window|'s area from (x, y), |width| x |height|,
  // are |colour| give or take |tolerance|.
  int CountColourIn(XWindow window, int x, int y, int width, int height, uint32_t colour,
                    int tolerance = 0) const {
    const ScreenRect r = screen_->Rect(window);
    return screen_->CountColour(ScreenRect{r.x + x, r.y + y, width, height}, colour, tolerance);
  }

  // Asks the running launcher to leave as the updater does; its exit code.
  int Exit() {
    if (!jrn::test::PostToMainWindow(dir_.File("run"))) return -1;
    return launcher_->Wait(kWaitMs);
  }

  jrn::standins::PlatformServer server_;
  jrn::test::TempDir dir_;
  std::unique_ptr<PrivateDisplay> display_;
  std::unique_ptr<ScreenState> screen_;
  std::unique_ptr<jrn::test::Launcher> launcher_;

 private:
  std::string outer_display_;
  int displays_opened_ = 0;
};

}  // namespace e2e

#endif  // TESTS_E2E_DEMO_LAUNCHER_FIXTURE_H_
