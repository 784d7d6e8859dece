// Which GDK backend the launcher's windows use. The launcher places and
// centres its own windows, which a Wayland client cannot do, so on a
// Wayland session it runs on GTK's X11 backend through XWayland.
#ifndef JRN_PLATFORM_KIT_DISPLAY_BACKEND_H_
#define JRN_PLATFORM_KIT_DISPLAY_BACKEND_H_

#include <string>

namespace jrn::kit {

enum class DisplayBackend {
  kAsFound,         // not a Wayland session: GTK's own choice (X11 or none)
  kUserChoice,      // Wayland session with GDK_BACKEND set by the user: kept
  kX11OnWayland,    // Wayland session: X11 backend through XWayland
  kNoX11OnWayland,  // Wayland session without an X display: cannot run
};

// The environment values the choice depends on; null or empty = unset.
struct DisplayEnvironment {
  const char* gdk_backend = nullptr;
  const char* wayland_display = nullptr;
  const char* session_type = nullptr;  // XDG_SESSION_TYPE
  const char* x_display = nullptr;     // DISPLAY
};

// The rule alone, without touching the process.
DisplayBackend ChooseDisplayBackend(const DisplayEnvironment& env);

// Receives the line that tells the choice (error: no X display to run on).
using DisplayBackendLog = void (*)(bool error, const std::string& line);

// Applies the rule to this process: sets GDK_BACKEND=x11 on a Wayland
// session (the engine's web processes inherit it), hands the choice's line
// to |log| (not called when there is nothing to say), and on
// kNoX11OnWayland says so on standard error and in a message box on the
// Wayland display, returning once it is closed. Main thread, first thing in
// main(): before any GTK call and before other threads start (it changes
// the environment).
DisplayBackend SelectDisplayBackend(DisplayBackendLog log);

// True once SelectDisplayBackend has set GDK_BACKEND=x11 itself. Programs
// started for the user (the default browser) should not inherit that
// choice: unset GDK_BACKEND in their launch environment when this holds.
bool IsX11BackendForced();

// The log line for |backend|; empty when there is nothing to say.
std::string DisplayBackendLogLine(DisplayBackend backend);

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_DISPLAY_BACKEND_H_
