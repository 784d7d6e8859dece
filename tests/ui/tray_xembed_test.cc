// The tray icon on the XEmbed tray: trayer hosts it under Xvfb and xdotool
// clicks it; the clicks reach a real kit window with the pointer's point.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/kit/window_ops.h"
#include "platform/tray/notify_icon.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/tray_support.h"

using namespace jrn::kit;
using namespace jrn::tray;
using namespace tray_test;

namespace {

// Our own embedded tray icons that are showing.
int ShownTrayPlugs() {
  int n = 0;
  const GType plug = g_type_from_name("GtkPlug");  // gtkx.h's X macros clash with gtest
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (plug && G_TYPE_CHECK_INSTANCE_TYPE(l->data, plug) &&
        gtk_widget_get_mapped(GTK_WIDGET(l->data))) ++n;
  g_list_free(all);
  return n;
}

// The tooltip of our one embedded tray icon ("" when it has none).
std::string ShownTrayTip() {
  std::string tip;
  const GType plug = g_type_from_name("GtkPlug");
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (!plug || !G_TYPE_CHECK_INSTANCE_TYPE(l->data, plug)) continue;
    if (gchar* text = gtk_widget_get_tooltip_text(GTK_WIDGET(l->data))) {
      tip = text;
      g_free(text);
    }
  }
  g_list_free(all);
  return tip;
}

bool XDoTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  Child tool;
  if (!tool.Start(argv)) return false;
  tool.WaitFor("\x01");  // until its stdout closes: it has ended
  return true;
}

class TrayXEmbedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SetUpKit()) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(window_.Create(nullptr, u"tray", 0, 0)) << window_.last_error();
    icon_ = PatternIcon(temp_.path());
    data_.hWnd = window_.GetHWND();
    data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data_.uCallbackMessage = kCallback;
    data_.hIcon = icon_;
    std::u16string tip = u"托盘 tip";
    std::copy(tip.begin(), tip.end(), data_.szTip);
  }
  void TearDown() override {
    Shell_NotifyIconW(NIM_DELETE, &data_);
    if (window_.GetHWND()) DestroyWindow(window_.GetHWND());
    if (icon_) jrn::platform::DestroyIconImage(icon_);
  }
  bool StartTrayer() {
    return trayer_.Start({"trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel",
                          "--width", "200", "--height", "40", "--SetDockType", "false",
                          "--SetPartialStrut", "false", "--expand", "false"});
  }
  // Adds data_ and waits until trayer has embedded it.
  RECT AddAndEmbed() {
    RECT r{};
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &data_));
    EXPECT_EQ(GetTrayRoute(data_.hWnd, data_.uID), TrayRoute::kXEmbed);
    EXPECT_TRUE(PumpTray([&] {
      return Shell_NotifyIconGetRect(data_.hWnd, data_.uID, &r) && r.width() > 4 &&
             r.height() > 4;
    }));
    return r;
  }

  jrn::test::TempDir temp_;
  RecordingWindow window_;
  jrn::platform::HICON icon_ = nullptr;
  NOTIFYICONDATAW data_;
  Child trayer_;
};

TEST_F(TrayXEmbedTest, WithoutWatcherClicksOnTheEmbeddedIconReachTheWindow) {
  PrivateBus bus;  // a session bus where no watcher is
  ASSERT_TRUE(bus.Start());
  ASSERT_TRUE(StartTrayer());
  const RECT r = AddAndEmbed();
  EXPECT_EQ(ShownTrayPlugs(), 1);
  struct Case {
    const char* button;
    LPARAM message;
    int dx, dy;  // from the icon's top-left corner
  };
  const Case cases[] = {
      {"1", WM_LBUTTONUP, r.width() / 2, r.height() / 2},
      {"3", WM_RBUTTONUP, r.width() / 2, r.height() / 2},
      {"1", WM_LBUTTONUP, 2, 3},
      {"3", WM_RBUTTONUP, r.width() - 3, r.height() - 2},
  };
  for (const auto& c : cases) {
    const int x = r.left + c.dx, y = r.top + c.dy;
    window_.clicks.clear();
    ASSERT_TRUE(XDoTool({"mousemove", std::to_string(x), std::to_string(y), "click", c.button}));
    ASSERT_TRUE(PumpTray([&] { return !window_.clicks.empty(); }))
        << "button " << c.button << " at " << x << "," << y;
    ASSERT_EQ(window_.clicks.size(), 1u);
    EXPECT_EQ(window_.clicks[0].lparam, c.message);
    POINT pt = NotifyIconPoint(window_.clicks[0].wparam);
    EXPECT_EQ(pt.x, x) << "button " << c.button;
    EXPECT_EQ(pt.y, y) << "button " << c.button;
  }

  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data_));
  EXPECT_TRUE(PumpTray([] { return ShownTrayPlugs() == 0; }));
  RECT gone;
  EXPECT_FALSE(Shell_NotifyIconGetRect(data_.hWnd, data_.uID, &gone));
  EXPECT_EQ(GetTrayRoute(data_.hWnd, data_.uID), TrayRoute::kNone);
}

TEST_F(TrayXEmbedTest, WithoutSessionBusTheIconEmbedsAndModifies) {
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + temp_.File("no-bus")).c_str(), 1);
  ASSERT_TRUE(StartTrayer());
  const RECT r = AddAndEmbed();
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // The pattern's opaque left half is blue 0x40 everywhere; beside the
  // icon is the tray's own background.
  const int x = r.left + r.width() / 4, y = r.top + r.height() / 2;
  const unsigned background = ScreenPixel(r.right + 4, y);
  EXPECT_TRUE(PumpTray([&] { return (ScreenPixel(x, y) & 0xFF) == 0x40; }, 5000))
      << std::hex << ScreenPixel(x, y);
  EXPECT_NE(ScreenPixel(x, y), background);
  EXPECT_EQ(ShownTrayTip(), "托盘 tip");

  NOTIFYICONDATAW change = data_;
  change.uFlags = NIF_ICON | NIF_TIP;
  change.hIcon = nullptr;  // a null icon shows an empty place
  std::fill(std::begin(change.szTip), std::end(change.szTip), u'x');  // no terminator: cut
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &change));
  EXPECT_TRUE(PumpTray([&] { return ScreenPixel(x, y) == background; }, 5000))
      << std::hex << ScreenPixel(x, y) << " where the tray shows " << background;
  EXPECT_EQ(ShownTrayTip(), std::string(127, 'x'));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data_));
  EXPECT_EQ(ShownTrayPlugs(), 1);
  RECT now;
  EXPECT_TRUE(Shell_NotifyIconGetRect(data_.hWnd, data_.uID, &now));
}

TEST_F(TrayXEmbedTest, ClickWithoutMessageFlagPostsNothing) {
  PrivateBus bus;
  ASSERT_TRUE(bus.Start());
  ASSERT_TRUE(StartTrayer());
  data_.uFlags = NIF_ICON;
  const RECT r = AddAndEmbed();
  // The witness icon sits beside it; its click comes after the first one.
  NOTIFYICONDATAW witness = data_;
  witness.uID = 1;
  witness.uFlags = NIF_ICON | NIF_MESSAGE;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &witness));
  RECT w{};
  ASSERT_TRUE(PumpTray([&] {
    return Shell_NotifyIconGetRect(witness.hWnd, witness.uID, &w) && w.width() > 4 &&
           !(w == r);
  }));
  // Embedding the second icon may move the first.
  RECT now;
  ASSERT_TRUE(Shell_NotifyIconGetRect(data_.hWnd, data_.uID, &now));
  window_.clicks.clear();
  ASSERT_TRUE(XDoTool({"mousemove", std::to_string(now.left + 3), std::to_string(now.top + 3),
                       "click", "1", "click", "3"}));
  ASSERT_TRUE(XDoTool({"mousemove", std::to_string(w.left + 3), std::to_string(w.top + 3),
                       "click", "1"}));
  // X delivers the clicks in order, so a message of the first icon would
  // come before the witness's.
  ASSERT_TRUE(PumpTray([&] { return !window_.clicks.empty(); }));
  ASSERT_EQ(window_.clicks.size(), 1u);
  EXPECT_EQ(window_.clicks[0].wparam, MakeNotifyIconPoint(w.left + 3, w.top + 3));
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &witness));
}

}  // namespace
