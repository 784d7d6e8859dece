// Windows from the launcher's skins under Xvfb without a window manager:
// pixels, caption drag, size box, placeholder reports, menus, close keys,
// the GIF control, icons and the message box.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "Common/UI/place_holder.h"
#include "Common/Utils/Utils.h"
#include "platform/kit/gif_anim.h"
#include "platform/kit/menu_window.h"
#include "platform/kit/message_box.h"
#include "platform/kit/message_loop.h"
#include "platform/kit/native_host_gtk.h"
#include "platform/kit/resources.h"
#include "platform/kit/text.h"
#include "platform/kit/window_ops.h"
#include "tests/base/capture_sink.h"
#include "tests/kit/kit_test_support.h"

using namespace jrn::kit;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SetUpKit()) GTEST_SKIP() << "no X display";
  }
  // A main.xml window at (x, y), shown and initialised.
  std::unique_ptr<TestDlg> OpenMain(int x, int y) {
    auto dlg = std::make_unique<TestDlg>(u"main.xml");
    // 600 x 400 is asked for, but the skin's 1400 x 850 wins, as the size checks in the tests
    // show.
    HWND hwnd = dlg->Create(nullptr, u"main", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, x, y, 600, 400);
    EXPECT_TRUE(hwnd) << dlg->last_error();
    // window_inits counts "windowinit" notifications; exactly one is expected.
    EXPECT_TRUE(PumpUntil([&] { return dlg->window_inits == 1; }));
    // The size notify is hooked up after init, so reports only begin from here on.
    if (auto* ph = dynamic_cast<PlaceHolder*>(dlg->FindControl("webMain")))
      ph->SetSizeNotify(dlg.get());
    PumpFor(200);
    return dlg;
  }
};

TEST_F(WindowTest, MainSkinShowsBlackWithItsBorderAtTheSkinSize) {
  auto dlg = OpenMain(40, 30);
  RECT r;
  ASSERT_TRUE(GetWindowRect(dlg->GetHWND(), &r));
  // 40 + 1400 = 1440 and 30 + 850 = 880; right and bottom are exclusive.
  EXPECT_EQ(r, (RECT{40, 30, 1440, 880}));
  // #80000000 over the black background stays black: every pixel, the
  // border's included, is black.
  for (auto [x, y] : {std::pair{40, 30}, {1439, 879}, {40, 500}, {700, 30}, {41, 31}, {700, 450}})
    EXPECT_EQ(ScreenPixel(x, y), 0x000000u) << x << "," << y;
  auto* ph = dynamic_cast<PlaceHolder*>(dlg->FindControl("webMain"));
  ASSERT_TRUE(ph);
  // The placeholder sits one pixel in from each edge: 1 to 1399 and 1 to 849.
  EXPECT_EQ(ph->GetPos(), (RECT{1, 1, 1399, 849}));
  EXPECT_TRUE(IsWindow(ph->GetHWND()));
  // The placeholder has a native child window inside a container.
  EXPECT_TRUE(GetNativeContainer(ph->GetHWND()));
}

TEST_F(WindowTest, TheBorderIsOneTranslucentPixelOverTheBackground) {
  auto dlg = OpenMain(40, 30);
  // A light background under the same border shows the blend.
  dlg->GetRoot()->SetBkColor(0xFFFFFFFF);
  dynamic_cast<PlaceHolder*>(dlg->FindControl("webMain"))->SetBkColor(0xFFFFFFFF);
  EXPECT_TRUE(PumpUntil([] { return ScreenPixel(41, 400) == 0xFFFFFFu; }));
  // Alpha 0x80 black over white gives 255 × (255 - 128) / 255 = 127, which is 0x7F per channel.
  EXPECT_EQ(ScreenPixel(40, 400), 0x7F7F7Fu);   // border: half black over white
  EXPECT_EQ(ScreenPixel(41, 400), 0xFFFFFFu);   // inside the inset
  // Row 879 is the bottom border.
  EXPECT_EQ(ScreenPixel(700, 879), 0x7F7F7Fu);
}

TEST_F(WindowTest, DraggingTheCaptionMovesTheWindow) {
  auto dlg = OpenMain(100, 100);
  dlg->moves = 0;
  // The press at (400, 120) falls 20 pixels into the 50-pixel caption; the drag moves by +100,
  // +100 in two steps, so the window should end at (200, 200).
  ASSERT_TRUE(XDoTool({"mousemove", "400", "120", "mousedown", "1", "mousemove", "450",
                       "170", "mousemove", "500", "220", "mouseup", "1"}));
  RECT r;
  EXPECT_TRUE(PumpUntil([&] { GetWindowRect(dlg->GetHWND(), &r); return r.left == 200; }));
  // Only the position changes; the size stays 1400 x 850.
  EXPECT_EQ(r, (RECT{200, 200, 1600, 1050}));
  // The window heard of its move, at the place it ended up.
  EXPECT_TRUE(PumpUntil([&] { return dlg->last_move.x == 200 && dlg->last_move.y == 200; }));
  EXPECT_GT(dlg->moves, 0);
  EXPECT_EQ(dlg->last_move.cx, 1400);
  EXPECT_EQ(dlg->last_move.cy, 850);
  bool closed = false;
  // A caption drag must not produce WM_CLOSE.
  for (const auto& m : dlg->received) closed |= m.message == WM_CLOSE;
  EXPECT_FALSE(closed);
}

TEST_F(WindowTest, DraggingTheSizeBoxResizesAndThePlaceholderReportsItsName) {
  auto dlg = OpenMain(10, 10);
  dlg->size_reports.clear();
  // Bottom-right corner: within 6 pixels of both edges.
  ASSERT_TRUE(XDoTool({"mousemove", "1407", "857", "mousedown", "1", "mousemove", "1450",
                       "890", "mousemove", "1467", "907", "mouseup", "1"}));
  RECT r;
  EXPECT_TRUE(PumpUntil([&] { GetWindowRect(dlg->GetHWND(), &r); return r.right == 1470; }));
  EXPECT_EQ(r, (RECT{10, 10, 1470, 910}));
  ASSERT_TRUE(PumpUntil([&] {
    // The placeholder, inset by 1 in a 1460 x 900 window, ends at 1459, 899.
    return !dlg->size_reports.empty() && dlg->size_reports.back().second.right == 1459;
  }));
  EXPECT_EQ(dlg->size_reports.back().first, u"webMain");
  EXPECT_EQ(dlg->size_reports.back().second, (RECT{1, 1, 1459, 899}));
}

TEST_F(WindowTest, TheMinimumSizeHoldsAgainstSmallerRequests) {
  auto dlg = OpenMain(0, 0);
  // 300 x 200 is below the skin minimum, so the width stays 1400.
  SetWindowPos(dlg->GetHWND(), 0, 0, 300, 200, SWP_NOMOVE);
  RECT r;
  GetWindowRect(dlg->GetHWND(), &r);
  EXPECT_EQ(r.width(), 1400);
  // After the minimum is lowered, 1200 x 650 is allowed.
  dlg->SetMinInfo(1200, 650);
  SetWindowPos(dlg->GetHWND(), 0, 0, 1200, 650, SWP_NOMOVE);
  EXPECT_TRUE(PumpUntil([&] { GetWindowRect(dlg->GetHWND(), &r); return r.width() == 1200; }));
}

TEST_F(WindowTest, AltF4AndDestroyArriveAsTheMessagesWindowsExpect) {
  auto dlg = OpenMain(100, 100);
  SetForegroundWindow(dlg->GetHWND());
  // alt+F4 arrives as WM_CLOSE with wParam 0. keep_on_close makes TestDlg return 0 before DlgBase
  // sees the message, so the window stays.
  ASSERT_TRUE(XDoTool({"mousemove", "700", "500", "key", "alt+F4"}));
  EXPECT_TRUE(PumpUntil([&] {
    for (const auto& m : dlg->received) if (m.message == WM_CLOSE && m.wparam == 0) return true;
    return false;
  }));
  EXPECT_TRUE(IsWindow(dlg->GetHWND()));  // this window keeps itself on close
  dlg->keep_on_close = false;
  HWND hwnd = dlg->GetHWND();
  // wParam 9999 marks this close; now DlgBase handles it and destroys the window.
  ASSERT_TRUE(PostMessage(hwnd, WM_CLOSE, 9999, 0));
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  // A post to a destroyed handle fails.
  EXPECT_FALSE(PostMessage(hwnd, WM_USER + 1, 0, 0));  // gone: nothing is queued
}

TEST_F(WindowTest, ShowHideAndMoveOperations) {
  auto dlg = OpenMain(0, 0);
  HWND h = dlg->GetHWND();
  ShowWindow(h, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(h));
  // The move is made while hidden and takes effect: 50 + 1400 = 1450.
  MoveWindow(h, 50, 60, 1400, 850);
  ShowWindow(h, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(h));
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r, (RECT{50, 60, 1450, 910}));
  // moves counts WM_WINDOWPOSCHANGED.
  EXPECT_TRUE(PumpUntil([&] { return dlg->moves > 0; }));
  EXPECT_EQ(dlg->last_move.x, 50);
  EXPECT_EQ(dlg->last_move.y, 60);
}

TEST_F(WindowTest, TrayMenuOpensWithItsLowerLeftCornerAtThePointAndReportsTheClick) {
  auto owner = OpenMain(0, 0);
  std::string error;
  // The point given at creation is a placeholder; ShowWithLowerLeftAt does the real placement.
  MenuWindow* menu = MenuWindow::Create(owner->GetHWND(), u"tray_menu.xml", POINT{0, 0}, &error);
  ASSERT_TRUE(menu) << error;
  HWND menu_hwnd = menu->GetHWND();
  menu->ShowWithLowerLeftAt(POINT{500, 700});
  // Waits until the item background has been painted.
  EXPECT_TRUE(PumpUntil([] { return ScreenPixel(510, 652) == 0x2E2E2Eu; }));
  RECT r;
  ASSERT_TRUE(GetWindowRect(menu_hwnd, &r));
  // The 82 x 63 menu with its lower-left at (500, 700) gets top 700 - 63 = 637 and right 582.
  EXPECT_EQ(r, (RECT{500, 637, 582, 700}));
  EXPECT_EQ(ScreenPixel(500, 637), 0x3A4551u);  // the menu's border
  EXPECT_EQ(ScreenPixel(510, 652), 0x2E2E2Eu);  // item background
  // "退出" is the third row: 1 + 30 + 1 pixels down from the inset.
  ASSERT_TRUE(XDoTool({"mousemove", "530", "685", "click", "1"}));
  EXPECT_TRUE(PumpUntil([&] { return !owner->received.empty(); }));
  ASSERT_FALSE(owner->received.empty());
  // A non-empty text shows the click went through TestDlg's WM_MENUCLICK branch, carrying the item
  // name.
  EXPECT_EQ(owner->received.back().message, 1145u);
  EXPECT_EQ(owner->received.back().text, u"menuExit");
  // After the click the menu closes itself.
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(menu_hwnd); }));
}

TEST(MenuOriginTest, TheMenuStaysOnItsMonitorWhateverEdgeTheTrayIsAt) {
  const RECT area{0, 0, 1920, 1080};
  struct Case {
    POINT point;
    POINT origin;
  } cases[] = {
      {{500, 700}, {500, 637}},    // room above and right: lower-left at the point
      {{1900, 1070}, {1818, 1007}},  // bottom-right tray: opens left of the point
      {{500, 10}, {500, 10}},      // top panel: opens below the point
      {{1915, 5}, {1833, 5}},      // top-right corner: left and below
      {{-40, 700}, {0, 637}},      // a point off the left edge
  };
  for (const Case& c : cases) {
    // MenuOrigin takes the point, width and height. At (1900, 1070), 1900 + 82 passes 1920, so x =
    // 1818 and y = 1070 - 63 = 1007. At (500, 10), 10 - 63 is negative, so the menu opens below,
    // at y = 10. A point off the left edge is clamped to x 0.
    const POINT origin = MenuOrigin(c.point, 82, 63, area);
    EXPECT_EQ(origin.x, c.origin.x) << c.point.x << "," << c.point.y;
    EXPECT_EQ(origin.y, c.origin.y) << c.point.x << "," << c.point.y;
  }
  // Taller than the area: its top stays visible.
  EXPECT_EQ(MenuOrigin(POINT{10, 50}, 82, 2000, area).y, 0);
  // No monitor known: the point as given.
  EXPECT_EQ(MenuOrigin(POINT{10, 50}, 82, 63, RECT{}).y, -13);
}

TEST_F(WindowTest, ATrayMenuAtTheTopRightCornerOpensOnScreen) {
  auto owner = OpenMain(0, 0);
  MenuWindow* menu = MenuWindow::Create(owner->GetHWND(), u"tray_menu.xml", POINT{0, 0});
  ASSERT_TRUE(menu);
  HWND menu_hwnd = menu->GetHWND();
  // At (1915, 5), x flips to 1915 - 82 = 1833 and the menu opens downwards, spanning 5 to 68.
  menu->ShowWithLowerLeftAt(POINT{1915, 5});
  EXPECT_TRUE(PumpUntil([] { return ScreenPixel(1833, 5) == 0x3A4551u; }));
  RECT r;
  ASSERT_TRUE(GetWindowRect(menu_hwnd, &r));
  EXPECT_EQ(r, (RECT{1833, 5, 1915, 68}));
  EXPECT_EQ(ScreenPixel(1833, 5), 0x3A4551u);  // the menu's border, on screen
  // A posted WM_CLOSE closes the menu without a click.
  PostMessage(menu_hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(menu_hwnd); }));
}

TEST_F(WindowTest, AClickOutsideTheMenuClosesItWithoutAMessage) {
  auto owner = OpenMain(0, 0);
  MenuWindow* menu = MenuWindow::Create(owner->GetHWND(), u"tray_menu.xml", POINT{0, 0});
  ASSERT_TRUE(menu);
  HWND menu_hwnd = menu->GetHWND();
  menu->ShowWithLowerLeftAt(POINT{300, 300});
  PumpFor(200);
  // The menu spans 300 to 382 by 237 to 300, so (900, 600) is outside it.
  ASSERT_TRUE(XDoTool({"mousemove", "900", "600", "click", "1"}));
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(menu_hwnd); }));
  // Closing by an outside click sends the owner no 1145.
  for (const auto& m : owner->received) EXPECT_NE(m.message, 1145u);
}

TEST_F(WindowTest, CustomServiceSkinPlaysItsLoadingAnimation) {
  TestDlg dlg(u"custom_service.xml", u"DlgCustomServiceTest");
  // 600 x 400 is asked for; the skin fixes the size at 842 x 612.
  ASSERT_TRUE(dlg.Create(nullptr, u"在线客服", WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 600, 400))
      << dlg.last_error();
  RECT r;
  GetWindowRect(dlg.GetHWND(), &r);
  EXPECT_EQ(r.width(), 842);
  EXPECT_EQ(r.height(), 612);
  auto* gif = dynamic_cast<GifAnim*>(dlg.FindControl("loading"));
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->GetImageSize().cx, 658);
  EXPECT_EQ(gif->GetImageSize().cy, 457);
  EXPECT_TRUE(gif->IsPlaying());
  int start = gif->GetFrameIndex();
  // Pumping has to advance the animation by more than two frames.
  EXPECT_TRUE(PumpUntil([&] { return gif->GetFrameIndex() > start + 2; }));
  gif->StopGif();
  EXPECT_FALSE(gif->IsPlaying());
  // StopGif also rewinds to frame 0.
  EXPECT_EQ(gif->GetFrameIndex(), 0);
  gif->PlayGif();
  EXPECT_TRUE(gif->IsPlaying());
  gif->SetVisible(false);
  // Hiding the control stops playback.
  EXPECT_FALSE(gif->IsPlaying());
  // Fixed size: requests for another size keep 842 x 612.
  SetWindowPos(dlg.GetHWND(), 0, 0, 1000, 900, SWP_NOMOVE);
  GetWindowRect(dlg.GetHWND(), &r);
  EXPECT_EQ(r.width(), 842);
}

TEST_F(WindowTest, CentringUsesTheOwnerAndKeepsTheWindowInsideTheWorkArea) {
  RECT area = GetMonitorWorkArea(nullptr);
  // The work area must hold the child plus a margin, or the clamping cases would overlap.
  ASSERT_GT(area.width(), 842 + 100);
  ASSERT_GT(area.height(), 612 + 100);
  // The owner is main.xml, so 1400 x 850 whatever is asked for. Its centre at +100 is 100 + 700 =
  // 800 across and 100 + 425 = 525 down; less half the child's 842 x 612 gives 379 and 219. The
  // edge cases clamp to the area.
  struct Case { const char* what; int owner_x, owner_y; bool owner_shown; int x, y; } cases[] = {
      {"over the owner", area.left + 100, area.top + 100, true, area.left + 379, area.top + 219},
      {"hidden owner", area.left + 100, area.top + 100, false, area.left + 379, area.top + 219},
      {"owner near the right and bottom edges", area.right - 400, area.bottom - 300, true,
       area.right - 842, area.bottom - 612},
      {"owner beyond the left and top edges", area.left - 1300, area.top - 800, true, area.left,
       area.top},
  };
  for (const auto& c : cases) {
    TestDlg owner(u"main.xml", u"KitCentreOwner");
    ASSERT_TRUE(owner.Create(nullptr, u"owner", c.owner_shown ? WS_VISIBLE : 0, 0, c.owner_x,
                             c.owner_y, 600, 400)) << owner.last_error();
    TestDlg child(u"custom_service.xml", u"KitCentreChild");
    // The child is created hidden with the owner's handle; a hidden owner centres the same way.
    ASSERT_TRUE(child.Create(owner.GetHWND(), u"child", 0, WS_EX_TOOLWINDOW)) << c.what;
    child.CenterWindow();
    RECT r;
    ASSERT_TRUE(GetWindowRect(child.GetHWND(), &r));
    EXPECT_EQ(r, (RECT{c.x, c.y, c.x + 842, c.y + 612})) << c.what;
  }
  TestDlg alone(u"custom_service.xml", u"KitCentreAlone");
  ASSERT_TRUE(alone.Create(nullptr, u"alone", 0, WS_EX_TOOLWINDOW));
  alone.CenterWindow();
  RECT r;
  ASSERT_TRUE(GetWindowRect(alone.GetHWND(), &r));
  // Without an owner the window centres on the work area; 421 and 306 are half of 842 and 612.
  int x = (area.left + area.right) / 2 - 421, y = (area.top + area.bottom) / 2 - 306;
  EXPECT_EQ(r, (RECT{x, y, x + 842, y + 612}));
}

TEST_F(WindowTest, IconsFollowTheReviewModeAndTheLogoFile) {
  TestDlg dlg(u"main.xml");
  dlg.review = false;
  dlg.logo = jrn::base::StringW(u"/nonexistent/logo.ico");
  ASSERT_TRUE(dlg.Create(nullptr, u"icons", 0, 0));
  EXPECT_EQ(DlgBase::IconSize(), 32);
  // A missing file makes SetIconFromFile return false.
  EXPECT_FALSE(dlg.SetIconFromFile(jrn::base::StringW(u"/nonexistent/logo.ico")));
  // The built-in icon was set (from InitWindow): the window has one.
  GtkWidget* canvas = GetWindowCanvas(dlg.GetHWND());
  GList* icons = gtk_window_get_icon_list(GTK_WINDOW(gtk_widget_get_toplevel(canvas)));
  // The toplevel carries two icon pixbufs, and the first is 32 wide.
  EXPECT_EQ(g_list_length(icons), 2u);
  if (icons) EXPECT_EQ(gdk_pixbuf_get_width(GDK_PIXBUF(icons->data)), 32);
  g_list_free(icons);
}

TEST_F(WindowTest, TheLogoFileIsTriedOutsideReviewModeAndAMissingOneIsLogged) {
  // The sink is static and registered once, so each case counts only the lines added after its own
  // before mark.
  static auto* sink = [] {
    auto* s = new jrn::base::CaptureSink;
    jrn::base::AddLogSink(s, jrn::base::LS_INFO);
    return s;
  }();
  ResourceData icon = FindResource(kIconResourceType, IDI_APP_ICON);
  ASSERT_FALSE(icon.empty());
  const std::string present = "/tmp/kit-logo-" + std::to_string(getpid()) + ".ico";
  // The embedded icon is written to a temp file, so the present path loads a real icon.
  std::ofstream(present, std::ios::binary)
      .write(reinterpret_cast<const char*>(icon.data), static_cast<std::streamsize>(icon.size));
  const std::string missing = "/tmp/kit-no-logo-" + std::to_string(getpid()) + ".ico";
  // In the third case the window's icon must be this very handle, so loading the same path gives
  // the same handle.
  HICON from_file = LoadIconFile(jrn::base::StringW(ToUtf16(present)));
  ASSERT_TRUE(from_file);
  // In review mode the logo is never tried: no file icon and no log line. Outside it, a present
  // file supplies the icon, and a missing one logs "SetIcon:" plus the path plus "Failed".
  struct Case { bool review; std::string logo; bool file_icon; bool logged; } cases[] = {
      {true, present, false, false}, {true, missing, false, false},
      {false, present, true, false}, {false, missing, false, true},
  };
  for (const auto& c : cases) {
    size_t before = sink->lines().size();
    TestDlg dlg(u"main.xml");
    dlg.review = c.review;
    dlg.logo = jrn::base::StringW(ToUtf16(c.logo));
    ASSERT_TRUE(dlg.Create(nullptr, u"logo", 0, 0));
    // WM_SETICON answers with the icon it replaces: the one InitWindow set.
    HICON big = reinterpret_cast<HICON>(SendMessage(dlg.GetHWND(), WM_SETICON, ICON_BIG, 0));
    HICON small = reinterpret_cast<HICON>(SendMessage(dlg.GetHWND(), WM_SETICON, ICON_SMALL, 0));
    EXPECT_TRUE(big) << c.review << " " << c.logo;
    EXPECT_EQ(big, small) << c.review << " " << c.logo;
    EXPECT_EQ(big == from_file, c.file_icon) << c.review << " " << c.logo;
    bool logged = false;
    auto lines = sink->lines();
    for (size_t i = before; i < lines.size(); ++i)
      logged |= lines[i].find("SetIcon:" + c.logo + "Failed") != std::string::npos;
    EXPECT_EQ(logged, c.logged) << c.review << " " << c.logo;
  }
  std::remove(present.c_str());
}

TEST_F(WindowTest, MessageBoxShowsCaptionTextAndErrorIcon) {
  struct Seen { std::string title, text; GtkMessageType type = GTK_MESSAGE_OTHER; bool found = false; } seen;
  // Every 300 ms the timer looks for a visible GtkMessageDialog, records its title, text and type,
  // and answers OK. It can only fire while MessageBox is waiting on the dialog.
  g_timeout_add(300, [](gpointer data) -> gboolean {
    auto* s = static_cast<Seen*>(data);
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
      if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
      s->found = true;
      s->title = gtk_window_get_title(GTK_WINDOW(l->data));
      gchar* text = nullptr;
      g_object_get(l->data, "text", &text, "message-type", &s->type, nullptr);
      s->text = text ? text : "";
      g_free(text);
      gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
    }
    g_list_free(tops);
    // Polling goes on until a dialog has been seen.
    return s->found ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  }, &seen);
  // MB_ICONERROR must map to GTK_MESSAGE_ERROR, and the OK response comes back as IDOK.
  EXPECT_EQ(MessageBox(nullptr, u"配置文件错误！", u"错误", MB_OK | MB_ICONERROR), IDOK);
  EXPECT_TRUE(seen.found);
  EXPECT_EQ(seen.title, "错误");
  EXPECT_EQ(seen.text, "配置文件错误！");
  EXPECT_EQ(seen.type, GTK_MESSAGE_ERROR);
}
