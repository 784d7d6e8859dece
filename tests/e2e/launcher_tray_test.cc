// The real launcher's tray icon used as a user would, on both routes a
// desktop offers: an XEmbed tray (trayer) clicked with xdotool, and a
// StatusNotifierItem on a private session bus whose panel is the watcher
// stand-in. A left click brings back the main window closed to the tray or
// covered by another window, the menu's "打开" the one closed to the tray;
// "退出" ends the launcher in order. Each step is checked on the X server:
// mapped state, stacking and the page's pixels.
#include "tests/support/child_process.h"
#include "tests/e2e/launcher_fixture.h"

namespace {

using namespace e2e;
using jrn::test::HelperProcess;

// The demo page's caption strip, at (300, 20) of the window.
constexpr unsigned long kCaptionColour = 0x12AB34;
constexpr unsigned long kCoverColour = 0xC81E64;
// Where the watcher stand-in says the panel was clicked.
constexpr int kPanelX = 600, kPanelY = 700;

struct Point {
  int x = -1, y = -1;
};

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

Box RootBox(Display* display, Window window) {
  Box box;
  XWindowAttributes attributes;
  Window child;
  if (!XGetWindowAttributes(display, window, &attributes)) return box;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &box.x, &box.y, &child);
  box.width = attributes.width;
  box.height = attributes.height;
  return box;
}

unsigned long ScreenPixel(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return ~0UL;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

// Position of |window| among the root's children, bottom first; -1 when it
// is not one.
int StackIndex(Display* display, Window window) {
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return -1;
  int index = -1;
  for (unsigned i = 0; i < count; ++i)
    if (children[i] == window) index = static_cast<int>(i);
  if (children) XFree(children);
  return index;
}

// Without --sync, which waits for the pointer to move when it already
// rests on the point; the server takes the move and the click in order.
bool ClickAt(Point point, int button) {
  return system(("xdotool mousemove " + std::to_string(point.x) + " " +
                 std::to_string(point.y) + " click " + std::to_string(button))
                    .c_str()) == 0;
}

enum class Away { kClosedToTray, kCovered };
enum class Action { kLeftClick, kMenuOpen };

class LauncherTrayTest : public LauncherFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(getenv("DISPLAY")) << "no display: source scripts/xvfb.sh; ensure_display";
    jrn::standins::PlatformServerOptions options = jrn::standins::StandardServerOptions();
    options.static_dir = std::string(JRN_SOURCE_DIR) + "/deploy/demo/web";
    ASSERT_TRUE(server_.Start(options));
    server_.SetChannelReply(Reply::Json(R"({"status_code":1000,"data":{"is_checking":0}})"));
    server_.SetUpdateReply(Reply::Json(R"({"code":0,"data":{"version":"1.0.0.1"}})"));
    jrn::test::LayOutInstallation(dir_, "channel=e2e\n");
    // The demo page at the host's root (the launcher adds "/?ver=...").
    jrn::test::DeploymentOptions deployment;
    deployment.client_url = "https://api.platform.test:" + std::to_string(server_.https_port());
    jrn::test::WriteDeployment(dir_, jrn::test::DeploymentIni(server_, deployment));
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows come and go
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }

  void TearDown() override {
    launcher_.reset();
    if (cover_) XDestroyWindow(display_, cover_);
    if (display_) XCloseDisplay(display_);
  }

  // trayer at the screen's bottom-left, once it owns the tray selection.
  void StartTrayer() {
    ASSERT_TRUE(trayer_.Start({"trayer", "--edge", "bottom", "--align", "left", "--widthtype",
                               "pixel", "--width", "200", "--height", "40", "--SetDockType",
                               "false", "--SetPartialStrut", "false", "--expand", "false"},
                              {}));
    const Atom selection = XInternAtom(
        display_, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display_))).c_str(), False);
    ASSERT_TRUE(WaitFor([&] { return XGetSelectionOwner(display_, selection) != None; }, 20000))
        << "trayer took no tray";
  }

  // A session bus of the test's own with the watcher stand-in as its panel.
  void StartPanel() {
    std::string address;
    ASSERT_TRUE(bus_.Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}));
    ASSERT_TRUE(bus_.WaitForLine("unix:", &address));
    bus_address_ = "DBUS_SESSION_BUS_ADDRESS=" + address;
    HelperProcess::Options options;
    options.pipe_stdin = true;
    options.env = jrn::test::CurrentEnvironment({bus_address_});
    ASSERT_TRUE(watcher_.Start({BuildFolder() + "/sni_watcher"}, options));
    ASSERT_TRUE(watcher_.WaitForLine("ready"));
  }

  // The launcher with its page loaded and its main window viewable.
  void StartLauncher() {
    std::vector<std::string> extra = {"VORNUI_SAMPLE_RECORD=" + dir_.File("plugin.txt")};
    if (!bus_address_.empty()) extra.push_back(bus_address_);
    launcher_ = std::make_unique<Launcher>(std::vector<std::string>{Install("DovuVuzi")},
                                           jrn::test::LauncherEnvironment(dir_, extra),
                                           dir_.File("launcher.stderr.txt"));
    ASSERT_NE(launcher_->pid(), 0);
    window_ = WaitForMainWindow(display_, *launcher_);
    ASSERT_NE(window_, 0u) << launcher_->Stderr();
    ASSERT_TRUE(WaitFor([&] { return launcher_->Said("OnLoadEnd:") || !launcher_->Running(); },
                        60000) && launcher_->Running())
        << launcher_->Stderr();
    ASSERT_TRUE(WaitFor([&] { return PageShows(); }, 30000))
        << "caption " << std::hex << Caption() << "\n" << launcher_->Stderr();
  }

  unsigned long Caption() {
    const Box box = RootBox(display_, window_);
    return ScreenPixel(display_, box.x + 300, box.y + 20);
  }

  bool PageShows() {
    const Box box = RootBox(display_, window_);
    return Viewable(display_, window_) && ScreenPixel(display_, box.x + 300, box.y + 20) ==
                                              kCaptionColour;
  }

  // The icon trayer embedded (GtkStatusIcon names it after the program),
  // once it shows; its centre.
  Point XEmbedIcon() {
    Window icon = 0;
    WaitFor([&] {
      icon = jrn::test::FindWindowOfClass(display_, DefaultRootWindow(display_), "DovuVuzi", 6,
                                          /*viewable_only=*/true);
      return icon != 0;
    }, 20000);
    if (!icon) return {};
    const Box box = RootBox(display_, icon);
    return {box.x + box.width / 2, box.y + box.height / 2};
  }

  // The registered item's service name.
  std::string SniService() {
    std::string line;
    if (!watcher_.WaitForLine("registered ", &line)) return "";
    return line.substr(sizeof("registered ") - 1);
  }

  // Puts the main window out of the user's sight.
  void SendAway(Away away) {
    if (away == Away::kClosedToTray) {
      SendClose(display_, window_);
      ASSERT_TRUE(WaitFor([&] { return !Viewable(display_, window_); }, 20000));
      return;
    }
    const Box box = RootBox(display_, window_);
    if (!cover_)
      cover_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), box.x, box.y, box.width,
                                   box.height, 0, 0, kCoverColour);
    XMoveResizeWindow(display_, cover_, box.x, box.y, box.width, box.height);
    XMapRaised(display_, cover_);
    XFlush(display_);
    ASSERT_TRUE(WaitFor([&] {
      return ScreenPixel(display_, box.x + 300, box.y + 20) == kCoverColour;
    }, 20000));
    ASSERT_LT(StackIndex(display_, window_), StackIndex(display_, cover_));
  }

  // Opens the tray menu and clicks its item |index| (0 "打开", 1 "退出").
  void ClickMenuItem(int index) {
    if (sni_service_.empty()) {
      ASSERT_TRUE(ClickAt(tray_icon_, 3));
    } else {
      ASSERT_TRUE(watcher_.Send("menu " + sni_service_ + " " + std::to_string(kPanelX) + " " +
                                std::to_string(kPanelY)));
      ASSERT_TRUE(watcher_.WaitForLine("done menu"));
    }
    Window menu = 0;
    ASSERT_TRUE(WaitFor([&] {
      menu = jrn::test::FindWindowOfClass(display_, DefaultRootWindow(display_), "MenuWnd", 1,
                                          /*viewable_only=*/true);
      return menu != 0;
    }, 20000)) << launcher_->Stderr();
    // Items of 30 pixels under a 1-pixel border, a 1-pixel line between.
    const Box box = RootBox(display_, menu);
    if (!sni_service_.empty()) {
      // It opens with its lower-left corner where the panel was clicked.
      EXPECT_EQ(box.x, kPanelX);
      EXPECT_EQ(box.y + box.height, kPanelY);
    }
    ASSERT_TRUE(ClickAt({box.x + 30, box.y + 1 + 15 + index * 31}, 1));
  }

  void Act(Action action) {
    if (action == Action::kMenuOpen) return ClickMenuItem(0);
    if (sni_service_.empty()) {
      ASSERT_TRUE(ClickAt(tray_icon_, 1));
      return;
    }
    ASSERT_TRUE(watcher_.Send("activate " + sni_service_ + " " + std::to_string(kPanelX) + " " +
                              std::to_string(kPanelY)));
    ASSERT_TRUE(watcher_.WaitForLine("done activate"));
  }

  // Every way away and back, then "退出".
  void UseTheTray() {
    const struct {
      const char* what;
      Away away;
      Action action;
    } cases[] = {
        {"closed to the tray, left click", Away::kClosedToTray, Action::kLeftClick},
        {"covered, left click", Away::kCovered, Action::kLeftClick},
        {"closed to the tray, menu 打开", Away::kClosedToTray, Action::kMenuOpen},
        // "打开" forces no foreground (docs/launcher.md): a window that is
        // shown but covered stays where it is, so no case for it here.
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      ASSERT_NO_FATAL_FAILURE(SendAway(c.away));
      ASSERT_NO_FATAL_FAILURE(Act(c.action));
      // Back in sight: mapped, above anything that covered it, the page's
      // own pixels where the cover was.
      EXPECT_TRUE(WaitFor([&] { return PageShows(); }, 20000)) << std::hex << Caption();
      if (cover_) EXPECT_GT(StackIndex(display_, window_), StackIndex(display_, cover_));
      ASSERT_TRUE(launcher_->Running()) << launcher_->Stderr();
    }
    ASSERT_NO_FATAL_FAILURE(ClickMenuItem(1));
    EXPECT_EQ(launcher_->Wait(30000), 0) << launcher_->Stderr();
    EXPECT_TRUE(launcher_->Said("ExitApplication done")) << launcher_->Stderr();
    EXPECT_NE(jrn::test::ReadFileBytes(dir_.File("plugin.txt")).find("event 6 0"),
              std::string::npos);
  }

  Display* display_ = nullptr;
  HelperProcess trayer_, bus_, watcher_;
  std::string bus_address_;
  std::unique_ptr<Launcher> launcher_;
  Window window_ = 0;
  Window cover_ = 0;
  Point tray_icon_;
  std::string sni_service_;
};

TEST_F(LauncherTrayTest, XEmbedIconBringsTheWindowBackAndItsMenuEndsTheLauncher) {
  ASSERT_NO_FATAL_FAILURE(StartTrayer());
  ASSERT_NO_FATAL_FAILURE(StartLauncher());
  ASSERT_TRUE(WaitFor([&] { return launcher_->Said("Tray icon added (XEmbed)"); }, 20000))
      << launcher_->Stderr();
  tray_icon_ = XEmbedIcon();
  ASSERT_GE(tray_icon_.x, 0) << "no embedded icon";
  UseTheTray();
}

TEST_F(LauncherTrayTest, StatusNotifierItemBringsTheWindowBackAndItsMenuEndsTheLauncher) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  ASSERT_NO_FATAL_FAILURE(StartLauncher());
  ASSERT_TRUE(
      WaitFor([&] { return launcher_->Said("Tray icon added (StatusNotifierItem)"); }, 20000))
      << launcher_->Stderr();
  sni_service_ = SniService();
  ASSERT_FALSE(sni_service_.empty()) << "no item registered";
  UseTheTray();
}

}  // namespace
