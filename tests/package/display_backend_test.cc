// The display backend rule: Wayland sessions run on GTK's X11 backend
// through XWayland, unless the user chose a backend or there is no X display.
#include <gtest/gtest.h>

#include "platform/kit/display_backend.h"

namespace {

using jrn::kit::ChooseDisplayBackend;
using jrn::kit::DisplayBackend;
using jrn::kit::DisplayEnvironment;

// Each row feeds the chooser a session's variables; for example GDK_BACKEND unset, WAYLAND_DISPLAY
// "wayland-0", XDG_SESSION_TYPE unset and DISPLAY ":1" gives kX11OnWayland, because either Wayland
// marker counts, while an empty WAYLAND_DISPLAY, GDK_BACKEND or DISPLAY counts as unset.
TEST(DisplayBackendTest, ChoosesByTheSessionAndWhatIsSet) {
  // A null field stands for an unset variable.
  struct Case {
    const char* gdk_backend;
    const char* wayland_display;
    const char* session_type;
    const char* x_display;
    DisplayBackend expected;
  };
  const Case cases[] = {
      // X11 sessions and no session at all: GTK's own choice.
      {nullptr, nullptr, "x11", ":0", DisplayBackend::kAsFound},
      {nullptr, nullptr, nullptr, ":0", DisplayBackend::kAsFound},
      {nullptr, nullptr, nullptr, nullptr, DisplayBackend::kAsFound},
      {nullptr, "", "tty", nullptr, DisplayBackend::kAsFound},
      {"wayland", nullptr, "x11", ":0", DisplayBackend::kAsFound},
      // Wayland sessions with XWayland.
      {nullptr, "wayland-0", "wayland", ":0", DisplayBackend::kX11OnWayland},
      {nullptr, "wayland-0", nullptr, ":1", DisplayBackend::kX11OnWayland},
      {nullptr, nullptr, "wayland", ":0", DisplayBackend::kX11OnWayland},
      {"", "wayland-0", "wayland", ":0", DisplayBackend::kX11OnWayland},
      // The user's own choice stays.
      {"wayland", "wayland-0", "wayland", ":0", DisplayBackend::kUserChoice},
      {"x11", "wayland-0", "wayland", nullptr, DisplayBackend::kUserChoice},
      // No X display on a Wayland session: cannot run.
      {nullptr, "wayland-0", "wayland", nullptr, DisplayBackend::kNoX11OnWayland},
      {nullptr, "wayland-0", nullptr, "", DisplayBackend::kNoX11OnWayland},
      {nullptr, nullptr, "wayland", "", DisplayBackend::kNoX11OnWayland},
  };
  // The variables go in through a fresh struct for each case, so the table never touches the
  // process environment.
  for (const Case& c : cases) {
    DisplayEnvironment env;
    env.gdk_backend = c.gdk_backend;
    env.wayland_display = c.wayland_display;
    env.session_type = c.session_type;
    env.x_display = c.x_display;
    // Null fields print as "(unset)" because streaming a null char pointer is undefined.
    EXPECT_EQ(ChooseDisplayBackend(env), c.expected)
        << "GDK_BACKEND=" << (c.gdk_backend ? c.gdk_backend : "(unset)")
        << " WAYLAND_DISPLAY=" << (c.wayland_display ? c.wayland_display : "(unset)")
        << " XDG_SESSION_TYPE=" << (c.session_type ? c.session_type : "(unset)")
        << " DISPLAY=" << (c.x_display ? c.x_display : "(unset)");
  }
}

// This goes through the process environment itself; with both Wayland markers cleared and DISPLAY
// set, nothing may be logged.
TEST(DisplayBackendTest, SelectingOutsideWaylandChangesNothing) {
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("XDG_SESSION_TYPE");
  unsetenv("GDK_BACKEND");
  setenv("DISPLAY", ":77", 1);
  EXPECT_EQ(jrn::kit::SelectDisplayBackend([](bool, const std::string& line) {
              ADD_FAILURE() << "nothing to say, yet: " << line;
            }),
            DisplayBackend::kAsFound);
  // Outside Wayland, GDK_BACKEND stays unset and nothing reports the X11 backend as forced.
  EXPECT_EQ(getenv("GDK_BACKEND"), nullptr);
  EXPECT_FALSE(jrn::kit::IsX11BackendForced());
}

// The choice is written into the process environment, so children started later inherit
// GDK_BACKEND=x11.
TEST(DisplayBackendTest, SelectingOnWaylandSetsTheX11BackendForChildrenToo) {
  setenv("WAYLAND_DISPLAY", "wayland-test", 1);
  setenv("DISPLAY", ":77", 1);
  unsetenv("GDK_BACKEND");
  std::string logged;
  // The callback captures nothing, so it reaches |logged| through this static pointer.
  static std::string* sink = nullptr;
  sink = &logged;
  EXPECT_EQ(jrn::kit::SelectDisplayBackend([](bool error, const std::string& line) {
              EXPECT_FALSE(error);
              *sink = line;
            }),
            DisplayBackend::kX11OnWayland);
  ASSERT_NE(getenv("GDK_BACKEND"), nullptr);
  EXPECT_STREQ(getenv("GDK_BACKEND"), "x11");
  EXPECT_TRUE(jrn::kit::IsX11BackendForced());
  EXPECT_EQ(logged, "Wayland session: using GTK's X11 backend (XWayland), DISPLAY=:77");
  // Environment changes outlive the test, so both variables are cleared for the tests that follow.
  unsetenv("GDK_BACKEND");
  unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
