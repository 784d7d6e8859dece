// Real launchers from an installation folder laid out in a temp folder,
// against the stand-in of the platform's services: the installation, the
// processes and what the X server shows of them. For the e2e tests.
#ifndef TESTS_E2E_LAUNCHER_FIXTURE_H_
#define TESTS_E2E_LAUNCHER_FIXTURE_H_

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/support/launcher_install.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros (Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {

namespace fs = std::filesystem;
using jrn::standins::Fault;
using jrn::standins::PlatformServer;
using jrn::standins::Reply;
using Clock = std::chrono::steady_clock;

constexpr char kUpdatePath[] = "/kemo-common-cloud/anon/autoBuild/get";
constexpr char kChannelPath[] = "/api/getChannelConfig";
constexpr char kPassedChecks[] = "Initalize Channel: e2e";
// The window title while the channel counts as in review.
constexpr char kNeutralTitle[] = "NeutralTitle";

using jrn::test::BuildFolder;
using jrn::test::Launcher;

inline bool WaitFor(const std::function<bool()>& condition, int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return condition();
}

// The launcher's main window as the X server sees it; 0 when there is none.
inline Window FindMainWindow(Display* display, Window window, int depth) {
  return jrn::test::FindWindowOfClass(display, window, jrn::test::kMainWindowClass, depth);
}

inline bool Viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return window && XGetWindowAttributes(display, window, &attributes) &&
         attributes.map_state == IsViewable;
}

// Until |launcher|'s main window is viewable (or it ended); the window, or 0.
inline Window WaitForMainWindow(Display* display, Launcher& launcher) {
  Window window = 0;
  WaitFor([&] {
    window = FindMainWindow(display, DefaultRootWindow(display), 3);
    return Viewable(display, window) || !launcher.Running();
  }, 60000);
  return Viewable(display, window) ? window : 0;
}

inline std::string WindowTitle(Display* display, Window window) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

// What a window manager's close button sends.
inline void SendClose(Display* display, Window window) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

class LauncherFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    jrn::standins::PlatformServerOptions options = jrn::standins::StandardServerOptions();
    ASSERT_TRUE(server_.Start(options));
    server_.SetChannelReply(Reply::Json(R"({"status_code":1000,"data":{"is_checking":0}})"));
    server_.SetUpdateReply(Reply::Json(R"({"code":0,"data":{"version":"1.0.0.1"}})"));
    jrn::test::LayOutInstallation(dir_, "channel=e2e\n");
    jrn::test::WriteDeployment(dir_, DeploymentIni());
  }

  std::string Install(const std::string& name) const { return jrn::test::InstallPath(dir_, name); }

  // Every host of the platform (API hosts, web client, HttpDNS) pinned to
  // the stand-in, or to its address that never completes a connection.
  std::string DeploymentIni(bool blackholed = false) const {
    jrn::test::DeploymentOptions options;
    options.blackholed = blackholed;
    options.product_display_name = kNeutralTitle;
    return jrn::test::DeploymentIni(server_, options);
  }

  // The updater's way of ending the running launcher (message 2135).
  bool PostExit() const { return jrn::test::PostToMainWindow(dir_.File("run")); }

  std::unique_ptr<Launcher> Start(const std::string& name, std::vector<std::string> args = {},
                                  bool closed_stderr = false) {
    args.insert(args.begin(), Install("DovuVuzi"));
    jrn::test::LaunchOptions options;
    options.closed_stderr = closed_stderr;
    return std::make_unique<Launcher>(
        args, jrn::test::LauncherEnvironment(dir_, {"JRN_UPDATE_RECORD=" + dir_.File("update.txt")}),
        dir_.File(name + ".stderr.txt"), options);
  }

  // Until |launcher| has passed its checks (it goes on running once the
  // main window exists, or ends with 0 without one).
  static bool PassesItsChecks(Launcher& launcher) {
    return WaitFor([&] { return launcher.Said(kPassedChecks) || !launcher.Running(); }, 60000) &&
           launcher.Said(kPassedChecks);
  }

  PlatformServer server_;
  jrn::test::TempDir dir_;
};

}  // namespace e2e

#endif  // TESTS_E2E_LAUNCHER_FIXTURE_H_
