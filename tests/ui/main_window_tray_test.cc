// The tray side of the main window as the X server sees it: what "打开"
// does to the input focus next to a tray click, and the tray record when
// there is no description to show.
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "Common/Utils/Deployment.h"
#include "Common/Utils/Utils.h"
#include "Launcher/Logic/AppSettings.h"
#include "base/string_conversions.h"
#include "platform/kit/message_loop.h"
#include "platform/kit/native_host_gtk.h"
#include "platform/kit/window_ops.h"
#include "platform/tray/notify_icon.h"
#include "tests/ui/main_window_support.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace jrn::ui_test {
namespace {

namespace fs = std::filesystem;

// Window thread only: the toolkit's own connection.
::Display* XDisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

::Window XidOf(kit::HWND hwnd) {
  GtkWidget* canvas = kit::GetWindowCanvas(hwnd);
  GdkWindow* window = canvas ? gtk_widget_get_window(gtk_widget_get_toplevel(canvas)) : nullptr;
  return window ? gdk_x11_window_get_xid(window) : 0;
}

bool Viewable(::Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(XDisplay(), window, &attributes) &&
         attributes.map_state == IsViewable;
}

// True when |upper| is stacked above |lower| among the root's children.
bool StackedAbove(::Window upper, ::Window lower) {
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(XDisplay(), DefaultRootWindow(XDisplay()), &root, &parent, &children, &count))
    return false;
  int upper_at = -1, lower_at = -1;
  for (unsigned i = 0; i < count; ++i) {  // bottom to top
    if (children[i] == upper) upper_at = static_cast<int>(i);
    if (children[i] == lower) lower_at = static_cast<int>(i);
  }
  if (children) XFree(children);
  return upper_at >= 0 && lower_at >= 0 && upper_at > lower_at;
}

::Window FocusedWindow() {
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(XDisplay(), &focus, &revert);
  return focus;
}

TEST_F(MainWindowTest, OpenShowsTheWindowWithoutForcingItToTheFrontWhereATrayClickDoes) {
  WriteConfig("main_url=" + PageUrl() + "\n");
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    // Another program's window, in front and holding the keyboard (no
    // window manager here: the server's own stacking and focus).
    ::Window other = 0, main = 0;
    OnWindow([&] {
      main = XidOf(hwnd());
      other = XCreateSimpleWindow(XDisplay(), DefaultRootWindow(XDisplay()), 10, 10, 200, 200,
                                  0, 0, 0);
      XMapRaised(XDisplay(), other);
      XSync(XDisplay(), False);
    });
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(WaitFor([&] { return Viewable(other); }));

    struct Case {
      const char* action;
      bool to_front;
    } cases[] = {{"menuOpen", false}, {"tray click", true}};
    for (const auto& c : cases) {
      OnWindow([&] { dlg()->ShowWindow(false); });
      ASSERT_TRUE(WaitFor([&] { return !Viewable(main); })) << c.action;
      OnWindow([&] {
        XRaiseWindow(XDisplay(), other);
        XSetInputFocus(XDisplay(), other, RevertToParent, CurrentTime);
        XSync(XDisplay(), False);
      });
      ASSERT_TRUE(WaitFor([&] { return FocusedWindow() == other && StackedAbove(other, main); }));

      OnWindow([&] {
        if (std::string(c.action) == "menuOpen") {
          kit::SendMessage(hwnd(), kit::WM_MENUCLICK,
                           reinterpret_cast<kit::WPARAM>(u"menuOpen"), 0);
        } else {
          kit::PostMessage(hwnd(), DlgMain::WM_TRAY_NOTIFY, 0, kit::WM_LBUTTONUP);
        }
      });
      // The window shows in both cases; whatever else the action asked of
      // the server was sent with it.
      ASSERT_TRUE(WaitFor([&] { return Viewable(main); })) << c.action;
      OnWindow([] { XSync(XDisplay(), False); });
      // Showing maps it on top either way (GDK raises what it shows); only
      // the tray click takes the keyboard from the other program.
      OnWindow([&] {
        EXPECT_TRUE(StackedAbove(main, other)) << c.action;
        EXPECT_EQ(FocusedWindow(), c.to_front ? main : other) << c.action;
      });
    }
    OnWindow([&] { XDestroyWindow(XDisplay(), other); XSync(XDisplay(), False); });
    Exit();
  });
}

TEST_F(MainWindowTest, NoDescriptionGivesATrayIconWithoutATip) {
  // No description, no product name, and a program whose name leaves no
  // base name: nothing to show as the tip.
  WriteConfig("main_url=" + PageUrl() + "\nDescription=\n");
  Deployment deployment = GetDeployment();
  deployment.product_display_name = u"";
  SetDeployment(deployment);
  fs::create_symlink("/proc/self/exe", dir_.File("install/.exe"));
  OverrideExecutablePathForTesting(base::Utf8ToWide(dir_.File("install/.exe")));
  ResetSettingsForTesting();
  InitConfigPaths();
  ASSERT_TRUE(GetDescription().IsEmpty());
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    OnWindow([&] {
      const auto& data = dlg()->tray_data();
      EXPECT_TRUE(dlg()->tray_added());
      EXPECT_NE(data.hIcon, nullptr);
      EXPECT_EQ(data.uFlags & jrn::tray::NIF_TIP, 0u);
      EXPECT_EQ(data.uFlags & jrn::tray::NIF_ICON, jrn::tray::NIF_ICON);
      EXPECT_EQ(data.szTip[0], u'\0');
    });
    Exit();
  });
}

}  // namespace
}  // namespace jrn::ui_test
