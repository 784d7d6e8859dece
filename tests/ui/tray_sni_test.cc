// The tray icon as a StatusNotifierItem on a private session bus, read and
// clicked by the watcher stand-in; the callbacks reach a real kit window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>

#include "platform/kit/window_ops.h"
#include "platform/tray/notify_icon.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/tray_support.h"

using namespace jrn::kit;
using namespace jrn::tray;
using namespace tray_test;

namespace {

// Clears the whole of szTip first, so a shorter tip leaves no tail of an earlier one, then copies
// at most 128 units; when szTip holds exactly 128, a tip of 128 or more leaves no terminator, the
// case TipIsCutTo127Characters feeds it.
void SetTip(NOTIFYICONDATAW* d, const std::u16string& tip) {
  std::fill(std::begin(d->szTip), std::end(d->szTip), u'\0');
  std::copy_n(tip.begin(), std::min<size_t>(tip.size(), 128), d->szTip);
}

class TraySniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SetUpKit()) GTEST_SKIP() << "no X display";
    // The bus starts before the watcher: its Start sets DBUS_SESSION_BUS_ADDRESS, and the watcher
    // child forked afterwards inherits it and serves on this bus.
    ASSERT_TRUE(bus_.Start());
    ASSERT_TRUE(watcher_.Start());
    ASSERT_TRUE(window_.Create(nullptr, u"tray", 0, 0)) << window_.last_error();
    icon_ = PatternIcon(temp_.path());
    ASSERT_TRUE(icon_);
    data_.hWnd = window_.GetHWND();
    // With all three flags, clicks are posted to the window as kCallback, and both the icon and
    // the tip are published.
    data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data_.uCallbackMessage = kCallback;
    data_.hIcon = icon_;
    SetTip(&data_, u"账号租赁 launcher");
  }
  void TearDown() override {
    // Runs even when the test already deleted the icon; a second delete just returns false.
    Shell_NotifyIconW(NIM_DELETE, &data_);
    if (window_.GetHWND()) DestroyWindow(window_.GetHWND());
    if (icon_) jrn::platform::DestroyIconImage(icon_);
  }
  // Adds data_ and returns the item's service once the watcher has it.
  std::string Add() {
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &data_));
    // Checked before any pump, so NIM_ADD must pick the StatusNotifierItem route at once while a
    // watcher runs.
    EXPECT_EQ(GetTrayRoute(data_.hWnd, data_.uID), TrayRoute::kStatusNotifierItem);
    // Returns "" at the limit; tests that compare the name then fail on it.
    return watcher_.WaitRegistered();
  }

  jrn::test::TempDir temp_;
  PrivateBus bus_;
  Watcher watcher_;
  RecordingWindow window_;
  jrn::platform::HICON icon_ = nullptr;
  NOTIFYICONDATAW data_;
};

TEST_F(TraySniTest, PublishesIdTitleTipAndPixelsToTheWatcher) {
  const std::string service = Add();
  // Only the prefix and the pid are checked; the last part is taken from the name itself, so for
  // pid 4242 "org.kde.StatusNotifierItem-4242-1" matches.
  ASSERT_EQ(service, "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                         service.substr(service.rfind('-') + 1));
  EXPECT_TRUE(bus_.NameHasOwner(service));
  std::vector<std::pair<std::string, std::string>> props;
  ASSERT_TRUE(watcher_.Props(service, &props));
  // A map lets a missing property read as "", so each EXPECT reports its own key.
  std::map<std::string, std::string> p(props.begin(), props.end());
  EXPECT_EQ(p["Id"], "tray_sni_test");
  EXPECT_EQ(p["Category"], "ApplicationStatus");
  EXPECT_EQ(p["Status"], "Active");
  EXPECT_EQ(p["ItemIsMenu"], "false");
  EXPECT_EQ(p["Title"], "账号租赁 launcher");
  EXPECT_EQ(p["ToolTip"], "账号租赁 launcher");
  EXPECT_EQ(p.count("Menu"), 0u);  // no menu of the host's: ContextMenu opens ours
  // ARGB in network order: the first pixel is opaque (0, 0, 0x40), pixel 16
  // of the first row is half transparent with R = 128.
  const std::string& pixmap = p["IconPixmap"];
  EXPECT_EQ(pixmap, IconArgbHex(icon_));
  // 6 is the length of the "32x32 " header IconArgbHex writes and each pixel is 8 hex digits, so
  // 17 pixels must follow before pixel 16 is read.
  ASSERT_GT(pixmap.size(), 6 + 17 * 8u);
  // Pixel (0, 0): alpha ff, R = 0 * 8, G = 0 * 8, B = 0x40.
  EXPECT_EQ(pixmap.substr(6, 8), "ff000040");
  // Pixel (16, 0): alpha 0x80 in the right half, R = 16 * 8 = 0x80, G = 0, B = 0x40.
  EXPECT_EQ(pixmap.substr(6 + 16 * 8, 8), "80800040");
}

TEST_F(TraySniTest, ActivateAndContextMenuPostTheCallbackWithTheirPoint) {
  const std::string service = Add();
  struct Case {
    std::string command;
    LPARAM message;
    POINT point;
  };
  const Case cases[] = {
      {"activate " + service + " 100 200", WM_LBUTTONUP, {100, 200}},
      {"menu " + service + " 1500 1050", WM_RBUTTONUP, {1500, 1050}},
      {"menu " + service + " -5 -7", WM_RBUTTONUP, {-5, -7}},  // a monitor left of the first
      {"activate " + service + " 40000 -40000", WM_LBUTTONUP, {32767, -32768}},
  };
  for (const auto& c : cases) {
    // Cleared per case so the size check counts only this command's messages.
    window_.clicks.clear();
    ASSERT_TRUE(watcher_.Run(c.command)) << c.command;
    // Run returns on the watcher's "done", but the callback reaches the window through the kit
    // loop, so the loop is pumped until it arrives.
    ASSERT_TRUE(PumpTray([&] { return !window_.clicks.empty(); })) << c.command;
    ASSERT_EQ(window_.clicks.size(), 1u) << c.command;
    EXPECT_EQ(window_.clicks[0].lparam, c.message) << c.command;
    POINT pt = NotifyIconPoint(window_.clicks[0].wparam);
    EXPECT_EQ(pt.x, c.point.x) << c.command;
    EXPECT_EQ(pt.y, c.point.y) << c.command;
  }
  // A middle click and a scroll mean nothing: the next message is the
  // left click sent after them.
  window_.clicks.clear();
  ASSERT_TRUE(watcher_.Run("secondary " + service + " 5 5"));
  ASSERT_TRUE(watcher_.Run("scroll " + service + " 120"));
  ASSERT_TRUE(watcher_.Run("activate " + service + " 7 8"));
  ASSERT_TRUE(PumpTray([&] { return !window_.clicks.empty(); }));
  ASSERT_EQ(window_.clicks.size(), 1u);
  EXPECT_EQ(window_.clicks[0].lparam, WM_LBUTTONUP);
  // Compares the raw wparam with the packing helper, the inverse of NotifyIconPoint.
  EXPECT_EQ(window_.clicks[0].wparam, MakeNotifyIconPoint(7, 8));
}

TEST_F(TraySniTest, ModifySignalsAndShowsTheNewTipAndIcon) {
  const std::string service = Add();
  // The copy keeps hWnd and uID, so MODIFY addresses the same icon; uFlags alone selects which
  // fields apply.
  NOTIFYICONDATAW change = data_;
  change.uFlags = NIF_TIP;
  SetTip(&change, u"new tip");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &change));
  EXPECT_TRUE(watcher_.WaitFor("signal " + service + " NewToolTip"));
  EXPECT_EQ(watcher_.Prop(service, "ToolTip"), "new tip");
  // NIF_TIP alone leaves the icon as it was.
  EXPECT_EQ(watcher_.Prop(service, "IconPixmap"), IconArgbHex(icon_));  // untouched

  change.uFlags = NIF_ICON;
  // NIF_ICON with a null icon clears the pixels; the watcher then prints "none".
  change.hIcon = nullptr;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &change));
  EXPECT_TRUE(watcher_.WaitFor("signal " + service + " NewIcon"));
  EXPECT_EQ(watcher_.Prop(service, "IconPixmap"), "none");
  // The title follows the last tip, not the icon change.
  EXPECT_EQ(watcher_.Prop(service, "Title"), "new tip");

  // The icon was copied: the caller may free its own at once.
  jrn::platform::HICON other = PatternIcon(temp_.path());
  const std::string expected = IconArgbHex(other);
  change.hIcon = other;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &change));
  // Freed before the property is read, so the published pixels must come from the tray's own copy.
  jrn::platform::DestroyIconImage(other);
  EXPECT_EQ(watcher_.Prop(service, "IconPixmap"), expected);
}

TEST_F(TraySniTest, DeleteGivesTheNameBackAndFailsForAnUnknownIcon) {
  const std::string service = Add();
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data_));
  EXPECT_TRUE(watcher_.WaitFor("unregistered " + service));
  EXPECT_FALSE(bus_.NameHasOwner(service));
  // After delete the pair is unknown, so a second DELETE or a MODIFY fails.
  EXPECT_EQ(GetTrayRoute(data_.hWnd, data_.uID), TrayRoute::kNone);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data_));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data_));
  // The same record can be added again, under a new name.
  const std::string again = Add();
  // The new registration gets a different name from the first.
  EXPECT_NE(again, service);
  EXPECT_FALSE(again.empty());
}

TEST_F(TraySniTest, AddTwiceFailsAndTheFirstIconStays) {
  const std::string service = Add();
  // The same hWnd and uID pair is refused while it exists.
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data_));
  NOTIFYICONDATAW second = data_;
  second.uID = 7;  // another icon of the same window is a new icon
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &second));
  const std::string other = watcher_.WaitRegistered();
  EXPECT_NE(other, service);
  // Adding and deleting the second icon leaves the first one's name owned.
  EXPECT_TRUE(bus_.NameHasOwner(service));
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &second));
  EXPECT_TRUE(watcher_.WaitFor("unregistered " + other));
  EXPECT_TRUE(bus_.NameHasOwner(service));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, nullptr));
  // A null record and an unknown message number 99 both fail.
  EXPECT_FALSE(Shell_NotifyIconW(99, &data_));
}

TEST_F(TraySniTest, TipIsCutTo127Characters) {
  const std::u16string a127(127, u'a');
  const std::string s127(127, 'a');
  struct Case {
    const char* what;
    std::u16string tip;
    std::string shown;
  };
  // 127 units are kept: a 128th unit is dropped; a surrogate pair spanning units 126 and 127 would
  // be split, so the whole pair goes; a whole pair inside converts to UTF-8; a lone surrogate is
  // replaced rather than dropped.
  const Case cases[] = {
      {"empty", u"", ""},
      {"exactly 127", a127, s127},
      {"128 without terminator", a127 + u"b", s127},
      {"a pair cut in half at the end", std::u16string(126, u'a') + u"\U0001F600", std::string(126, 'a')},
      {"a pair inside", u"x\U0001F600y", "x\xF0\x9F\x98\x80y"},
      {"a lone surrogate", std::u16string(u"x") + char16_t(0xDC00) + u"y", "x\xEF\xBF\xBDy"},
  };
  const std::string service = Add();
  for (const auto& c : cases) {
    // Each case starts from the original record, so one case's tip cannot leak into the next.
    NOTIFYICONDATAW change = data_;
    change.uFlags = NIF_TIP;
    SetTip(&change, c.tip);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &change)) << c.what;
    EXPECT_EQ(watcher_.Prop(service, "ToolTip"), c.shown) << c.what;
  }
}

TEST_F(TraySniTest, WithoutMessageFlagOrLiveWindowClicksPostNothing) {
  // Icon 1 is the witness: its message arrives after whatever icon 0 posted.
  NOTIFYICONDATAW witness = data_;
  witness.uID = 1;
  // Added first so its service is known before any case icon registers.
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &witness));
  const std::string witness_service = watcher_.WaitRegistered();

  RecordingWindow gone;
  ASSERT_TRUE(gone.Create(nullptr, u"gone", 0, 0));
  const HWND gone_hwnd = gone.GetHWND();
  // Destroyed at once, so its handle names no live window.
  ASSERT_TRUE(DestroyWindow(gone_hwnd));
  struct Case {
    const char* what;
    HWND hwnd;
    uint32_t flags;
  };
  const Case cases[] = {
      {"no NIF_MESSAGE", window_.GetHWND(), NIF_ICON | NIF_TIP},
      {"no window", nullptr, NIF_MESSAGE | NIF_ICON},
      {"a destroyed window", gone_hwnd, NIF_MESSAGE | NIF_ICON},
  };
  for (const auto& c : cases) {
    NOTIFYICONDATAW d = data_;
    d.hWnd = c.hwnd;
    d.uFlags = c.flags;
    // NIM_ADD succeeds in every case; only the delivery of clicks differs.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d)) << c.what;
    const std::string service = watcher_.WaitRegistered();
    window_.clicks.clear();
    ASSERT_TRUE(watcher_.Run("activate " + service + " 1 2")) << c.what;
    ASSERT_TRUE(watcher_.Run("menu " + service + " 1 2")) << c.what;
    // The watcher runs commands in order, so any message from the case icon would arrive before
    // the witness's.
    ASSERT_TRUE(watcher_.Run("activate " + witness_service + " 3 4")) << c.what;
    ASSERT_TRUE(PumpTray([&] { return !window_.clicks.empty(); })) << c.what;
    ASSERT_EQ(window_.clicks.size(), 1u) << c.what;
    // The one message is the witness's point (3, 4).
    EXPECT_EQ(window_.clicks[0].wparam, MakeNotifyIconPoint(3, 4)) << c.what;
    // Deleted so the next case's WaitRegistered sees the new item, not this one.
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &d)) << c.what;
  }
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &witness));
}

TEST_F(TraySniTest, AWatcherLeavingMovesTheIconToXEmbedAndBackWhenOneReturns) {
  const std::string service = Add();
  watcher_.Stop();
  EXPECT_TRUE(PumpTray([&] {
    // With no watcher the icon falls back to XEmbed once the loop has seen the watcher go.
    return GetTrayRoute(data_.hWnd, data_.uID) == TrayRoute::kXEmbed;
  }));
  EXPECT_TRUE(bus_.NameHasOwner(service));  // still published for the next watcher

  Watcher next;
  ASSERT_TRUE(next.Start());
  // The next watcher receives the same service name: the item registers again rather than being
  // created anew.
  EXPECT_EQ(next.WaitRegistered(), service);
  EXPECT_TRUE(PumpTray([&] {
    return GetTrayRoute(data_.hWnd, data_.uID) == TrayRoute::kStatusNotifierItem;
  }));
  // The properties survive the move, and clicks again reach the window.
  EXPECT_EQ(next.Prop(service, "ToolTip"), "账号租赁 launcher");
  window_.clicks.clear();
  ASSERT_TRUE(next.Run("menu " + service + " 10 20"));
  ASSERT_TRUE(PumpTray([&] { return !window_.clicks.empty(); }));
  EXPECT_EQ(window_.clicks[0].lparam, WM_RBUTTONUP);
  EXPECT_EQ(window_.clicks[0].wparam, MakeNotifyIconPoint(10, 20));
}

TEST_F(TraySniTest, AWatcherRefusingTheItemLeavesTheIconOnXEmbed) {
  watcher_.Stop();
  Watcher refusing;
  ASSERT_TRUE(refusing.Start(true));
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data_));
  // Matched on the prefix only, since the suffix is not known here.
  ASSERT_TRUE(refusing.WaitFor("refused org.kde.StatusNotifierItem-"));
  EXPECT_TRUE(PumpTray([&] {
    return GetTrayRoute(data_.hWnd, data_.uID) == TrayRoute::kXEmbed;
  }));
  // A watcher that takes items later gets it.
  refusing.Stop();
  ASSERT_TRUE(watcher_.Start());
  // Any non-empty name shows the item registered with the accepting watcher.
  EXPECT_FALSE(watcher_.WaitRegistered().empty());
  EXPECT_TRUE(PumpTray([&] {
    return GetTrayRoute(data_.hWnd, data_.uID) == TrayRoute::kStatusNotifierItem;
  }));
}

TEST_F(TraySniTest, ABusThatGoesAwayLeavesTheIconOnXEmbed) {
  Add();
  bus_.Stop();  // the daemon ends; the item's connection closes under it
  EXPECT_TRUE(PumpTray([&] {
    return GetTrayRoute(data_.hWnd, data_.uID) == TrayRoute::kXEmbed;
  }));
  NOTIFYICONDATAW change = data_;
  change.uFlags = NIF_TIP | NIF_ICON;
  SetTip(&change, u"still here");
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &change));
  // With no bus at all, MODIFY and DELETE still succeed on the XEmbed route.
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data_));
}

}  // namespace
