/*
 * Starts a private Xvfb server and reads its display number from a pipe, then, when asked, starts
 * openbox on it and waits until the manager announces itself on the root window. The server must
 * start first because the manager's environment needs the display name it yields. A failure in
 * either step leaves name() empty and error() saying why. The destructor ends the manager's group
 * before the server's and reaps each leader.
 */
#include "tests/e2e/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/child_process.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
// One bound for both waits, Xvfb writing its number and openbox announcing itself, so a missing or
// hung program fails setup after 20 s instead of hanging it.
constexpr int kStartLimitMs = 20000;

// One harmless binding each: without any, openbox binds its defaults.
constexpr char kPassiveConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard>
    <keybind key="W-F12"><action name="Execute"><command>true</command></action></keybind>
  </keyboard>
  <mouse>
    <context name="Root">
      <mousebind button="Middle" action="Press">
        <action name="Execute"><command>true</command></action>
      </mousebind>
    </context>
  </mouse>
</openbox_config>
)";

// Whether a window manager announces itself on |display|'s root window.
bool ManagerAnnounced(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A manager that follows the window-manager standard puts one window id here. Count 1 is taken
  // as the sign; the id itself is not checked.
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                        XA_WINDOW, &type, &format, &count, &after,
                                        &data) == Success &&
                     count == 1;
  if (data) XFree(data);
  XCloseDisplay(display);
  return found;
}

// Kills the whole group so the program's own children go too, reaps the leader, and zeroes it so a
// second call does nothing.
void EndGroup(pid_t& leader) {
  if (leader <= 0) return;
  jrn::test::KillGroup(leader);
  waitpid(leader, nullptr, 0);
  leader = 0;
}

}  // namespace

PrivateDisplay::PrivateDisplay(const std::string& folder, WindowManager manager) {
  if (!StartServer()) return;
  // The server keeps running when the manager fails. Clearing the name tells the caller not to use
  // it, and the destructor still ends the server.
  if (manager != WindowManager::kNone && !StartWindowManager(folder, manager)) name_.clear();
}

PrivateDisplay::~PrivateDisplay() {
  EndGroup(manager_);
  EndGroup(server_);
}

bool PrivateDisplay::StartServer() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  jrn::test::ChildStreams streams;
  streams.keep = fds[1];
  server_ = jrn::test::SpawnInOwnGroup(
      {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten",
       "tcp"},
      jrn::test::CurrentEnvironment(), streams);
  close(fds[1]);
  // Xvfb writes its display number once it accepts clients.
  std::string number;
  const auto end = Clock::now() + std::chrono::milliseconds(kStartLimitMs);
  char c;
  // Polling in 100 ms slices keeps the deadline checked while Xvfb writes nothing; a closed pipe
  // (a read of 0) or the newline ends the number.
  while (server_ > 0 && Clock::now() < end) {
    pollfd ready = {fds[0], POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    error_ = "Xvfb did not start";
    return false;
  }
  name_ = ":" + number;
  return true;
}

bool PrivateDisplay::StartWindowManager(const std::string& folder, WindowManager manager) {
  std::filesystem::create_directories(folder);
  std::vector<std::string> argv = {"openbox"};
  if (manager == WindowManager::kPassive) {
    const std::string config = folder + "/rc.xml";
    std::ofstream(config) << kPassiveConfig;
    argv.insert(argv.end(), {"--config-file", config});
  }
  // The stock configuration is the system's: the home holds none.
  const std::string log = folder + "/openbox.log";
  jrn::test::ChildStreams streams;
  // Openbox's stderr goes to the log that is read back on failure; the descriptor is only closed
  // when the open succeeded.
  streams.err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  manager_ = jrn::test::SpawnInOwnGroup(
      argv,
      jrn::test::CurrentEnvironment({"DISPLAY=" + name_, "HOME=" + folder,
                                     "XDG_CONFIG_HOME=" + folder + "/config",
                                     "XDG_CACHE_HOME=" + folder + "/cache"}),
      streams);
  if (streams.err >= 0) close(streams.err);
  const auto end = Clock::now() + std::chrono::milliseconds(kStartLimitMs);
  while (manager_ > 0 && Clock::now() < end) {
    if (ManagerAnnounced(name_)) return true;
    // An openbox that exited early is reaped and zeroed here, so EndGroup does not signal a gone
    // process, and the wait stops without running out the limit.
    if (waitpid(manager_, nullptr, WNOHANG) == manager_) {
      manager_ = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Reached on timeout and on early exit alike; the log's text, possibly empty, becomes error().
  std::ifstream said(log);
  error_ = "openbox did not start (scripts/install-deps.sh installs it): " +
           std::string(std::istreambuf_iterator<char>(said), {});
  return false;
}

}  // namespace e2e
