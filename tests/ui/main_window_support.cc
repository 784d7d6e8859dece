/*
 * Brings up the real main window for UI tests. SetUpTestSuite runs once: it starts the window
 * thread, the skin and the embedded browser, and fixes the page port so the browser's bridge
 * origin stays valid for every test. Each SetUp builds a fresh installation folder, config and
 * environment, starts a PlatformServer on that port and resets the launcher's process-wide state;
 * TearDown undoes it. RunWindow runs the message loop on the calling thread and the scenario on a
 * driver thread, which reaches the window only through OnWindow; WaitFor and WaitForPage poll
 * through it. PluginRecord and ControlPlugin read and write the sample plug-in's two files.
 */
#include "tests/ui/main_window_support.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Common/UI/window_message_loop.h"
#include "Common/Utils/ChannelConfig.h"
#include "Common/Utils/DNSUtils.h"
#include "Common/Utils/Deployment.h"
#include "Common/Utils/Utils.h"
#include "Launcher/Logic/AppSettings.h"
#include "Launcher/Logic/ReviewMode.h"
#include "base/callback.h"
#include "base/string_conversions.h"
#include "easy_cef/src/jrn_cef.h"
#include "easy_cef/src/main_context.h"
#include "platform/kit/message_loop.h"
#include "platform/kit/skin_archive.h"
#include "platform/kit/window_ops.h"
#include "standins/platform_server/server_deployment.h"

namespace jrn::ui_test {

// Zero until SetUpTestSuite's probe reads a free port, so the suite setup must run before any
// SetUp uses it.
int MainWindowTest::page_port_ = 0;

namespace fs = std::filesystem;
using jrn::standins::Reply;

namespace {

// Resolves the running test binary through /proc to its real path and returns its directory; SetUp
// copies libVornUI.so from here, so the library must sit next to the test binary.
std::string BuildFolder() { return fs::canonical("/proc/self/exe").parent_path().string(); }

}  // namespace

void MainWindowTest::SetUpTestSuite() {
  // Fails the whole suite at once when no X display is set, since every window below needs one.
  ASSERT_TRUE(getenv("DISPLAY")) << "no display: source scripts/xvfb.sh; ensure_display";
  ASSERT_TRUE(kit::InitWindowThread());
  std::string error;
  ASSERT_TRUE(kit::LoadSkinArchiveFromResource(&error)) << error;
  // Static, so the argument array lives for the whole process rather than only for this call.
  static const char* argv[] = {"main_window_test"};
  ASSERT_TRUE(easy_cef::MainContext::Get()->ExecuteProcess({1, argv}, false, "", "", "", ""));
  // The web processes learn the bridge's origins once, so every test's
  // stand-in serves its pages on the same port, found free here.
  {
    // The probe server exists only to learn a free HTTP port and is destroyed at the closing
    // brace; each test's own server then binds the same port.
    jrn::standins::PlatformServer probe;
    ASSERT_TRUE(probe.Start(jrn::standins::StandardServerOptions()));
    page_port_ = probe.http_port();
  }
  // Set before easy_cef::Initialize, so the browser starts knowing the one origin every test page
  // will be served from.
  easy_cef::SetBridgeOrigins({std::string("http://") + jrn::standins::kApiAddress + ":" +
                              std::to_string(page_port_)});
  ASSERT_TRUE(easy_cef::Initialize("", false, ""));
  // Called only for its side effect, so the log capture is in place before the first test runs.
  jrn::test::LogCapture::Get();
}

void MainWindowTest::SetUp() {
  // install/Config holds ver.ini and config.ini, web is the server's static root, and etc and home
  // become the XDG config folders so settings stay inside the temp folder.
  for (const char* folder : {"install/Config", "web", "etc", "home"}) fs::create_directories(dir_.File(folder));
  setenv("XDG_CONFIG_DIRS", dir_.File("etc").c_str(), 1);
  setenv("XDG_CONFIG_HOME", dir_.File("home").c_str(), 1);
  // These two variables point the sample plug-in at plugin.txt, which PluginRecord reads, and
  // plugin_control.txt, which ControlPlugin writes.
  setenv("VORNUI_SAMPLE_RECORD", dir_.File("plugin.txt").c_str(), 1);
  setenv("VORNUI_SAMPLE_CONTROL", dir_.File("plugin_control.txt").c_str(), 1);
  // The installation: the executable (for its version block) and the plug-in.
  fs::create_symlink("/proc/self/exe", dir_.File("install/DovuVuzi"));
  // copy_file with default options throws if the target exists, so this relies on dir_ being new
  // for each test.
  fs::copy_file(BuildFolder() + "/libVornUI.so", dir_.File("install/libVornUI.so"));
  dir_.Write("install/Config/ver.ini", "[basic]\nver=1.0.0.1\n");
  // Default config, "[app]\nchannel=ui\ntest=1\n"; tests overwrite it before RunWindow.
  WriteConfig("");

  jrn::standins::PlatformServerOptions options = jrn::standins::StandardServerOptions();
  options.static_dir = dir_.File("web");
  options.httpdns_secret = jrn::standins::kTestSecret;
  // Must be page_port_: the browser accepts bridge calls only from the origin registered in
  // SetUpTestSuite.
  options.http_port = page_port_;
  ASSERT_TRUE(server_.Start(options));
  // With is_checking 0, RunWindow starts out of review mode; tests that want review replace this
  // reply before RunWindow.
  server_.SetChannelReply(Reply::Json(R"({"status_code":1000,"data":{"is_checking":0}})"));
  WritePage("index.html", "<html><body style='background:#12ab34'>main</body></html>");

  Deployment deployment = jrn::standins::DeploymentFor(server_);
  // The server root, with no trailing slash, is the default start address: the "{web}" of the
  // address cases and what main_url is written back as.
  deployment.web_client_url = PageUrl();
  deployment.chat_url = PageUrl("chat.html");
  deployment.product_display_name = u"Product";
  SetDeployment(deployment);

  // Points the executable path at the symlink, so paths and the version resolve inside the temp
  // installation.
  OverrideExecutablePathForTesting(base::Utf8ToWide(dir_.File("install/DovuVuzi")));
  // Clears process-wide state an earlier test may have left; InitConfigPaths comes last, after the
  // path override above.
  ResetSettingsForTesting();
  ChannelConfig::ResetForTesting();
  ConnectSettingsToUtilities();
  CDNSUtils::ResetForTesting();
  DlgMain::ResetProcessMarksForTesting();
  InitConfigPaths();
  // Cleared so Contains and Count only see lines logged by this test.
  log().Clear();
}

void MainWindowTest::TearDown() {
  server_.Stop();
  ResetSettingsForTesting();
  ChannelConfig::ResetForTesting();
  // RunWindow sets the review mode, so it is reset here after each test.
  review_mode::ResetForTesting();
  OverrideExecutablePathForTesting(u"");
  SetDeployment(Deployment());
}

// Adds channel and test only when missing; for example "main_url=x\n" becomes
// "[app]\nchannel=ui\nmain_url=x\ntest=1\n". The check is a substring search, and test=1 is
// appended directly, so app_lines must end with a newline.
void MainWindowTest::WriteConfig(const std::string& app_lines) {
  std::string lines = app_lines;
  if (lines.find("channel=") == std::string::npos) lines = "channel=ui\n" + lines;
  if (lines.find("test=") == std::string::npos) lines += "test=1\n";
  dir_.Write("install/Config/config.ini", "[app]\n" + lines);
}

std::string MainWindowTest::ReadConfig() const {
  return jrn::test::ReadFileBytes(dir_.File("install/Config/config.ini"));
}

void MainWindowTest::WritePage(const std::string& name, const std::string& html) {
  dir_.Write("web/" + name, html);
}

std::string MainWindowTest::PageUrl(const std::string& name) const {
  // Plain HTTP on the loopback address: the window's rules, not TLS, are
  // under test here (the end-to-end tests load over verified HTTPS).
  return std::string("http://") + jrn::standins::kApiAddress + ":" +
         std::to_string(server_.http_port()) + (name.empty() ? "" : "/" + name);
}

void MainWindowTest::RunWindow(const std::function<void()>& scenario, int width, int height) {
  using namespace jrn::kit;
  // Copied and captured by value, so the window's callback does not read the fixture's member
  // later.
  const std::string last_modified = page_last_modified_;
  // As the launcher does before its window: the channel's answer is the mode.
  review_mode::Set(ChannelConfig::IsChecking());
  dlg_ = new DlgMain(std::make_shared<PageInfoEvent>(), [last_modified] { return last_modified; });
  // Create gets a fixed 600x400; the width and height given to RunWindow reach the window only
  // through the static OnWindowSize.
  const HWND window =
      dlg_->Create(nullptr, GetDescription().c_str(), WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 0,
                   600, 400);
  ASSERT_NE(window, nullptr) << dlg_->last_error();
  DlgMain::OnWindowSize(width, height);
  dlg_->ShowWindow(true, true);

  // Captures by reference; the join below keeps every captured local alive while the driver runs.
  std::thread driver([&] {
    scenario();
    // A scenario that failed half-way still ends the window (a second
    // request is ignored by the window).
    if (kit::IsWindow(window)) PostMessage(window, DlgMain::WM_APP_EXIT, 0, 0);
  });
  // Blocks this thread as the window thread until the window ends; an ASSERT in the scenario only
  // leaves the driver lambda.
  RunWindowMessageLoop();
  driver.join();
  delete dlg_;
  dlg_ = nullptr;
}

// The promise sits in a shared_ptr held by the task, so the task can still set it after this call
// stops waiting and returns.
void MainWindowTest::OnWindow(const std::function<void()>& f) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  auto task = base::BindRepeating([f, done] {
    f();
    done->set_value();
  });
  // The loop may not run yet right after the driver starts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  // Posting fails while the loop is not running yet, so it is retried every 20 ms for up to
  // kWaitMs (30 s).
  while (!PostTaskToWindowThread(task)) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the window thread's loop never ran";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // On timeout a failure is recorded, but the task stays queued and may still run later.
  if (finished.wait_for(std::chrono::milliseconds(kWaitMs)) != std::future_status::ready)
    ADD_FAILURE() << "a task on the window thread did not finish";
}

// Evaluates |done| on the window thread about every 50 ms and returns false at the deadline
// without failing; callers wrap it in EXPECT or ASSERT. Each poll waits on an OnWindow round trip,
// so the total can exceed limit_ms.
bool MainWindowTest::WaitFor(const std::function<bool()>& done, int limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    bool ok = false;
    OnWindow([&] { ok = done(); });
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool MainWindowTest::WaitForPage() {
  // The log is cleared in SetUp, so "OnLoadEnd:" here comes from this test's window; any finished
  // load counts.
  return WaitFor([this] { return dlg_->browser_id() > 0 && log().Contains("OnLoadEnd:"); });
}

void MainWindowTest::Exit() {
  // Posted from the window thread, so the exit message is already queued when Exit returns.
  OnWindow([this] { kit::PostMessage(dlg_->GetHWND(), DlgMain::WM_APP_EXIT, 0, 0); });
}

std::vector<std::string> MainWindowTest::PluginRecord() const {
  std::vector<std::string> lines;
  std::istringstream in(jrn::test::ReadFileBytes(dir_.File("plugin.txt")));
  // getline drops the trailing newline, so a final "\n" adds no empty entry.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool MainWindowTest::PluginSaw(const std::string& part) const {
  // A substring match against each line; the first hit ends the search.
  for (const std::string& line : PluginRecord())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

void MainWindowTest::ControlPlugin(const std::string& lines) {
  // Replaces the whole control file on each call.
  dir_.Write("plugin_control.txt", lines);
}

// nullptr outside RunWindow, where dlg_ is cleared.
kit::HWND MainWindowTest::hwnd() const { return dlg_ ? dlg_->GetHWND() : nullptr; }

kit::RECT MainWindowTest::WindowRect() const {
  kit::RECT rect;
  kit::GetWindowRect(hwnd(), &rect);
  return rect;
}

}  // namespace jrn::ui_test
