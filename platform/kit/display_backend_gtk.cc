/*
 * Chooses the GDK backend from the session's environment variables before GTK starts.
 * ChooseDisplayBackend is the rule on its own. SelectDisplayBackend reads the variables, sets
 * GDK_BACKEND=x11 when it forces XWayland and records that in g_x11_forced, passes the log line to
 * the caller, and reports a missing X display on standard error and in a dialog. GDK reads
 * GDK_BACKEND when GTK starts, so the selection must run before any GTK call.
 */
#include "platform/kit/display_backend.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/module_path.h"

namespace jrn::kit {
namespace {

bool IsSet(const char* value) { return value != nullptr && *value != 0; }

// Written once on the main thread before other threads start.
bool g_x11_forced = false;

// The base name of the executable, or the whole path when it has no slash.
std::string ProgramName() {
  const std::string path = platform::ExecutablePath();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Shown on the Wayland display itself: the only one there is. Returns when
// the box is closed, at once when GTK cannot start there either.
void ShowNoX11Box() {
  // In this case GDK_BACKEND was not changed, so GTK is free to start on the Wayland display.
  if (!gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog = gtk_message_dialog_new(
      nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
      "当前 Wayland 会话没有 X11 显示（XWayland），程序无法运行。\n"
      "请安装 xwayland 后重新登录。\n\n"
      "This Wayland session has no X11 display (XWayland).\n"
      "Install xwayland and log in again.");
  gtk_window_set_title(GTK_WINDOW(dialog), "错误");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

DisplayBackend ChooseDisplayBackend(const DisplayEnvironment& env) {
  // Either sign is enough: GTK would reach a compositor through the default
  // socket even without WAYLAND_DISPLAY.
  const bool wayland = IsSet(env.wayland_display) ||
                       (IsSet(env.session_type) && std::strcmp(env.session_type, "wayland") == 0);
  if (!wayland) return DisplayBackend::kAsFound;
  // A backend chosen by the user is kept even when there is no X display. For example,
  // WAYLAND_DISPLAY set, GDK_BACKEND unset and DISPLAY=":0" gives kX11OnWayland, while the same
  // without DISPLAY gives kNoX11OnWayland.
  if (IsSet(env.gdk_backend)) return DisplayBackend::kUserChoice;
  if (!IsSet(env.x_display)) return DisplayBackend::kNoX11OnWayland;
  return DisplayBackend::kX11OnWayland;
}

bool IsX11BackendForced() { return g_x11_forced; }

std::string DisplayBackendLogLine(DisplayBackend backend) {
  // Read when the line is built, so it shows the value after SelectDisplayBackend has changed the
  // environment.
  const char* display = std::getenv("DISPLAY");
  const char* gdk_backend = std::getenv("GDK_BACKEND");
  switch (backend) {
    case DisplayBackend::kAsFound:
      return {};
    case DisplayBackend::kUserChoice:
      return std::string("Wayland session: GDK_BACKEND=") + (gdk_backend ? gdk_backend : "") +
             " kept as set; windows are placed only on the X11 backend";
    case DisplayBackend::kX11OnWayland:
      return std::string("Wayland session: using GTK's X11 backend (XWayland), DISPLAY=") +
             (display ? display : "");
    case DisplayBackend::kNoX11OnWayland:
      return "Wayland session without an X11 display (XWayland): cannot run";
  }
  return {};
}

DisplayBackend SelectDisplayBackend(DisplayBackendLog log) {
  DisplayEnvironment env;
  env.gdk_backend = std::getenv("GDK_BACKEND");
  env.wayland_display = std::getenv("WAYLAND_DISPLAY");
  env.session_type = std::getenv("XDG_SESSION_TYPE");
  env.x_display = std::getenv("DISPLAY");
  const DisplayBackend backend = ChooseDisplayBackend(env);
  if (backend == DisplayBackend::kX11OnWayland) {
    setenv("GDK_BACKEND", "x11", 1);
    g_x11_forced = true;
  }
  const std::string line = DisplayBackendLogLine(backend);
  const bool error = backend == DisplayBackend::kNoX11OnWayland;
  // The log callback is optional, and kAsFound produces no line, so nothing is logged then.
  if (!line.empty() && log != nullptr) log(error, line);
  if (error) {
    std::fprintf(stderr,
                 "%s: this Wayland session has no X11 display (XWayland); the launcher "
                 "places its own windows and needs one. Install xwayland and log in again.\n",
                 ProgramName().c_str());
    ShowNoX11Box();
  }
  return backend;
}

}  // namespace jrn::kit
