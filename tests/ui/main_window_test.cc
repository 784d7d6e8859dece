// The main window's rules against real windows, a real browser and the
// sample plug-in: the start address, the window messages, the page's
// business names, the plug-in's replies, the tray side and the exit.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Common/UI/window_message_loop.h"
#include "Common/Utils/ChannelConfig.h"
#include "Common/Utils/MiniDump.h"
#include "Common/Utils/Utils.h"
#include "Common/Utils/NetworkDeadline.h"
#include "Common/Utils/UpdateState.h"
#include "Launcher/Logic/ReviewMode.h"
#include "Launcher/Logic/UpdateCheck.h"
#include "Launcher/UI/DlgCustomService.h"
#include "base/string_conversions.h"
#include "easy_cef/src/jrn_cef.h"
#include "platform/kit/message_loop.h"
#include "platform/kit/types.h"
#include "platform/kit/window_ops.h"
#include "platform/tray/notify_icon.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/ui/main_window_support.h"

namespace jrn::ui_test {
namespace {

using kit::RECT;
using platform::VARIANT;
using platform::VariantList;

// Counts matching lines, not occurrences: a line holding |part| twice adds one.
size_t CountLines(const std::vector<std::string>& lines, const std::string& part) {
  size_t n = 0;
  for (const auto& line : lines)
    if (line.find(part) != std::string::npos) ++n;
  return n;
}

// A page that tells the plug-in (through forwarded names) what it received.
constexpr char kReportingPage[] = R"(<html><body style="background:#12ab34">
<script>
function report(name, args) {
  KemoApp.JSNotifyCppFunc(name, JSON.stringify(Array.prototype.slice.call(args)));
}
KemoApp.RegisterCppNotifyCppFunc('demo_echo', function () { report('echo_seen', arguments); });
KemoApp.RegisterCppNotifyCppFunc('demo_1003', function () { report('seen_1003', arguments); });
KemoApp.RegisterCppNotifyCppFunc('cpp2js_notify_window_iszoomed',
                                 function () { report('zoom_seen', arguments); });
KemoApp.JSNotifyCppFunc('page_ready', typeof KemoApp);
</script>main</body></html>)";

// --- The start address. ---

struct AddressCase {
  // Also the test's parameter name, through the name generator below and PrintTo.
  const char* name;
  std::string config;
  std::string last_modified;
  std::string expected_start;  // {web} stands for the deployment's address
  // Whether the run writes both "channel=defaultdd" and "main_url=<PageUrl()>" into config.ini.
  bool expect_write_back;
  // Prints only the name, so failure output does not dump the whole case.
  friend void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }
};

class StartAddressTest : public MainWindowTest,
                         public ::testing::WithParamInterface<AddressCase> {};

TEST_P(StartAddressTest, ComposesTheStartAddress) {
  const AddressCase& c = GetParam();
  WriteConfig(c.config);
  // Set before RunWindow, which copies it into the window's Last-Modified callback.
  page_last_modified_ = c.last_modified;
  std::string start;
  RunWindow([&] {
    // Waits until the window has composed its start address before reading it.
    ASSERT_TRUE(WaitFor([&] { return !dlg()->start_url().empty(); }));
    OnWindow([&] { start = dlg()->start_url(); });
    Exit();
  });
  std::string expected = c.expected_start;
  const size_t web = expected.find("{web}");
  if (web != std::string::npos) expected.replace(web, 5, PageUrl());
  EXPECT_EQ(start, expected);
  const std::string config = ReadConfig();
  // Both checks pass only when the write-back matches the case's flag.
  EXPECT_EQ(config.find("channel=defaultdd") != std::string::npos, c.expect_write_back) << config;
  EXPECT_EQ(config.find("main_url=" + PageUrl()) != std::string::npos, c.expect_write_back)
      << config;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StartAddressTest,
    ::testing::Values(
        AddressCase{"HttpBecomesHttps", "main_url=http://web.example\ntest=0\nuse_httpdns=0\n", "",
                    "https://web.example/?ver=1.0.0.1&LastModify=", false},
        AddressCase{"EveryHttpIsUpgraded",
                    "main_url=http://web.example/a?u=http://x\ntest=0\nuse_httpdns=0\n", "",
                    "https://web.example/a?u=https://x/?ver=1.0.0.1&LastModify=", false},
        AddressCase{"HttpsStays", "main_url=https://web.example\ntest=0\nuse_httpdns=0\n", "",
                    "https://web.example/?ver=1.0.0.1&LastModify=", false},
        AddressCase{"TestModeKeepsHttp", "main_url=http://web.example\ntest=1\n", "",
                    "http://web.example/?ver=1.0.0.1&LastModify=", false},
        AddressCase{"SetupNameIsEncoded",
                    "main_url=http://web.example\ntest=1\nSetupName=a b+中\n", "",
                    "http://web.example/?SetupName=a%20b%2B%E4%B8%AD&ver=1.0.0.1&LastModify=",
                    false},
        AddressCase{"LastModifyIsEncoded", "main_url=http://web.example\ntest=1\n",
                    "Tue, 15 Dec 2020 02:40:00 GMT",
                    "http://web.example/?ver=1.0.0.1&LastModify=Tue%2C%2015%20Dec%202020%2002%3A40%"
                    "3A00%20GMT",
                    false},
        AddressCase{"UnsetAddressTakesTheDefaultAndWritesItBack", "test=1\n", "",
                    "{web}/?ver=1.0.0.1&LastModify=", true}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

// --- Window messages. ---

TEST_F(MainWindowTest, CloseHidesAndTheShowMessagesFollowTheirWParam) {
  // The start address is the server root, so the default page loads.
  WriteConfig("main_url=" + PageUrl() + "\n");
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    auto visible = [&] { return kit::IsWindowVisible(hwnd()); };
    // The close button and Alt+F4 arrive as SC_CLOSE.
    OnWindow([&] { kit::SendMessage(hwnd(), kit::WM_SYSCOMMAND, kit::SC_CLOSE, 0); });
    ASSERT_TRUE(WaitFor([&] { return !visible(); }));
    // wParam 1 must leave the hidden window hidden, while 2 shows it.
    OnWindow([&] { kit::PostMessage(hwnd(), DlgMain::WM_ACTIVATE_MAIN, 1, 0); });
    // An empty round trip to the window thread before the check.
    OnWindow([] {});
    EXPECT_TRUE(WaitFor([&] { return kit::IsWindow(hwnd()) && !visible(); }));
    OnWindow([&] { kit::PostMessage(hwnd(), DlgMain::WM_ACTIVATE_MAIN, 2, 0); });
    EXPECT_TRUE(WaitFor(visible));
    // A plain WM_CLOSE hides the window as well, and WM_SHOW_MAIN brings it back.
    OnWindow([&] { kit::PostMessage(hwnd(), kit::WM_CLOSE, 1, 0); });
    EXPECT_TRUE(WaitFor([&] { return !visible(); }));
    OnWindow([&] { kit::PostMessage(hwnd(), DlgMain::WM_SHOW_MAIN, 0, 0); });
    EXPECT_TRUE(WaitFor(visible));
    Exit();
  });
}

TEST_F(MainWindowTest, ExitRunsItsStepsInOrderAndEndsTheLoop) {
  WriteConfig("main_url=" + PageUrl() + "\n");
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    // The plug-in must be running, or the record below would have no exit steps.
    ASSERT_TRUE(WaitFor([&] { return dlg()->plugin_host().started(); }));
    Exit();
  });
  // RunWindow returned: the loop ended with the window.
  const auto record = PluginRecord();
  // Returns the first matching line's index or -1, so a missing later step fails the EXPECT_LT
  // comparison before it.
  auto index = [&](const std::string& part) {
    for (size_t i = 0; i < record.size(); ++i)
      if (record[i].find(part) != std::string::npos) return static_cast<int>(i);
    return -1;
  };
  ASSERT_GE(index("event 6 0"), 0);
  // The sample waits on the exit handle: readable after event 6, before Stop.
  EXPECT_LT(index("event 6 0"), index("exit_seen"));
  EXPECT_LT(index("exit_seen"), index("stop"));
  EXPECT_LT(index("stop"), index("unload"));
  EXPECT_TRUE(CMiniDump::IsMainWindowClosing());
  EXPECT_TRUE(log().Contains("ExitApplication done"));
  // Cleared by hand, since the closing flag is process-wide and TearDown does not reset it.
  CMiniDump::SetMainWindowClosing(false);
}

TEST_F(MainWindowTest, KeepsTheWindowOnScreen) {
  WriteConfig("main_url=" + PageUrl() + "\n");
  int full_width = 0, full_height = 0;
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    OnWindow([&] { CSystemSize::GetFullScreenSize(full_width, full_height); });
    OnWindow([&] {
      // Moving the top 50 pixels above the screen must bring it back to 0.
      kit::SetWindowPos(hwnd(), 100, -50, 0, 0, kit::SWP_NOSIZE | kit::SWP_NOZORDER);
    });
    EXPECT_TRUE(WaitFor([&] { return WindowRect().top == 0; }));
    OnWindow([&] {
      // With steps of ten, full_height + 35 goes through +25, +15 and +5 to -5, the first top on
      // the screen, which is why full_height - 5 is expected.
      kit::SetWindowPos(hwnd(), 100, full_height + 35, 0, 0, kit::SWP_NOSIZE | kit::SWP_NOZORDER);
    });
    // Ten pixels at a time until the top is back on the screen.
    EXPECT_TRUE(WaitFor([&] { return WindowRect().top == full_height - 5; }))
        << WindowRect().top;
    Exit();
  });
}

TEST_F(MainWindowTest, RemembersTheSizeOncePerChange) {
  WriteConfig("main_url=" + PageUrl() + "\n");
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    // A real resize must write Width and Height to config.ini.
    OnWindow([&] { kit::SetWindowPos(hwnd(), 0, 0, 1500, 900, kit::SWP_NOMOVE | kit::SWP_NOZORDER); });
    EXPECT_TRUE(WaitFor([&] {
      const std::string config = ReadConfig();
      return config.find("Width=1500") != std::string::npos &&
             config.find("Height=900") != std::string::npos;
    }));
    // The same size again writes nothing.
    WriteConfig("main_url=" + PageUrl() + "\n");
    OnWindow([&] { kit::SendMessage(hwnd(), kit::WM_SIZE, kit::SIZE_RESTORED, kit::MAKELPARAM(1500, 900)); });
    OnWindow([] {});
    EXPECT_EQ(ReadConfig().find("Width="), std::string::npos) << ReadConfig();
    // A different width is written again.
    OnWindow([&] { kit::SetWindowPos(hwnd(), 0, 0, 1600, 900, kit::SWP_NOMOVE | kit::SWP_NOZORDER); });
    EXPECT_TRUE(WaitFor([&] { return ReadConfig().find("Width=1600") != std::string::npos; }));
    Exit();
  });
}

// --- Page business messages. ---

TEST_F(MainWindowTest, WindowNamesActAndEveryOtherNameGoesToThePlugin) {
  WriteConfig("main_url=" + PageUrl() + "\n");
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    ASSERT_TRUE(WaitFor([&] { return dlg()->plugin_host().started(); }));
    const int id = dlg()->browser_id();
    // OnWindow blocks until the task has run, so references to |name| and |args| stay valid.
    auto call = [&](int browser, const std::string& name, VariantList args = {}) {
      OnWindow([&] { dlg()->OnJSNotify(browser, name, args); });
    };
    // close_page hides, set_window_foreground shows and restores, and min_page iconifies.
    call(id, "close_page");
    EXPECT_TRUE(WaitFor([&] { return !kit::IsWindowVisible(hwnd()); }));
    call(id, "set_window_foreground");
    EXPECT_TRUE(WaitFor([&] { return kit::IsWindowVisible(hwnd()); }));
    call(id, "min_page");
    EXPECT_TRUE(WaitFor([&] { return kit::IsIconic(hwnd()); }));
    call(id, "set_window_foreground");
    EXPECT_TRUE(WaitFor([&] { return !kit::IsIconic(hwnd()); }));

    // Not a window name: letter case and extra characters count.
    call(id, "Close_page");
    call(id, "close_page ");
    // The expected data [12,"abc","","",""] keeps the integer and the string, while the bool, the
    // double and the empty value arrive as "".
    call(id, "forward_me", {VARIANT::I4(12), VARIANT::Bstr(u"abc"), VARIANT::Bool(true),
                            VARIANT::R8(2.5), VARIANT()});
    EXPECT_TRUE(WaitFor([&] {
      return PluginSaw(R"({"bus":"Close_page","data":[]})") &&
             PluginSaw(R"({"bus":"close_page ","data":[]})") &&
             PluginSaw(R"({"bus":"forward_me","data":[12,"abc","","",""]})");
    }));
    // None of the forwarded names touched the window, not even "Close_page".
    EXPECT_TRUE(kit::IsWindowVisible(hwnd()));

    // Another browser's call is logged and dropped.
    call(id + 1000, "close_page");
    EXPECT_TRUE(log().Contains("Error BrowserID: " + std::to_string(id + 1000) +
                               " Current Page: " + std::to_string(id)));
    // An empty round trip before checking that the window is still shown.
    OnWindow([] {});
    EXPECT_TRUE(kit::IsWindowVisible(hwnd()));
    Exit();
  });
}

TEST_F(MainWindowTest, MaxPageFillsTheWorkAreaThenRestoresToTheNormalThenTheRememberedSize) {
  WriteConfig("main_url=" + PageUrl() + "\n");
  WritePage("index.html", kReportingPage);
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    const int id = dlg()->browser_id();
    RECT work;
    // Read on the window thread; the checks below assume the work area starts at the origin.
    OnWindow([&] { work = kit::GetMonitorWorkArea(hwnd()); });
    // Each max_page toggles between maximized and restored.
    auto max_page = [&] { OnWindow([&] { dlg()->OnJSNotify(id, "max_page", {}); }); };
    auto size_is = [&](int w, int h) {
      return WaitFor([&] { return WindowRect().width() == w && WindowRect().height() == h; });
    };
    max_page();
    EXPECT_TRUE(WaitFor([&] {
      const RECT r = WindowRect();
      return r.left == 0 && r.top == 0 && r.right == work.right && r.bottom == work.bottom;
    }));
    EXPECT_TRUE(dlg()->zoomed());
    max_page();
    // The first restore goes back to the size RunWindow set, 1400x850.
    EXPECT_TRUE(size_is(1400, 850));
    EXPECT_FALSE(dlg()->zoomed());
    // Centred in the work area.
    EXPECT_EQ(WindowRect().left, (work.left + work.right) / 2 - 700);
    OnWindow([&] { kit::SetWindowPos(hwnd(), 0, 0, 1500, 900, kit::SWP_NOMOVE | kit::SWP_NOZORDER); });
    // Without a window manager the toolkit may confirm an earlier size
    // late; the window remembers what it last heard once that settled.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Confirms the new size once, as a window manager would.
    OnWindow([&] { kit::SendMessage(hwnd(), kit::WM_SIZE, kit::SIZE_RESTORED, kit::MAKELPARAM(1500, 900)); });
    max_page();
    EXPECT_TRUE(size_is(work.width(), work.height()));
    // After a manual resize, restoring gives the remembered 1500x900 instead of 1400x850.
    max_page();
    EXPECT_TRUE(size_is(1500, 900)) << WindowRect().width() << "x" << WindowRect().height();
    // The page heard of every toggle (and of the load end before them).
    EXPECT_TRUE(WaitFor([&] { return CountLines(PluginRecord(), "zoom_seen") >= 5; }));
    EXPECT_TRUE(PluginSaw(R"({"bus":"zoom_seen","data":["[1]"]})"));
    EXPECT_TRUE(PluginSaw(R"({"bus":"zoom_seen","data":["[0]"]})"));
    Exit();
  });
}

TEST_F(MainWindowTest, PluginRepliesReachThePageFunctions) {
  WriteConfig("main_url=" + PageUrl() + "\n");
  WritePage("index.html", kReportingPage);
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    ASSERT_TRUE(WaitFor([&] { return dlg()->plugin_host().started(); }));
    const int id = dlg()->browser_id();
    // The sample plug-in echoes the envelope as a 1002 reply.
    OnWindow([&] { dlg()->OnJSNotify(id, "demo_echo", {VARIANT::Bstr(u"hi"), VARIANT::I4(42)}); });
    EXPECT_TRUE(WaitFor([&] { return PluginSaw(R"(echo_seen","data":["[\"hi\",42]"])"); }))
        << jrn::test::ReadFileBytes(dir_.File("plugin.txt"));
    // 1003 is for the page too; other types and broken envelopes are not.
    const std::string reply = R"({"bus":"demo_1003","data":[7,"x"]})";
    OnWindow([&] {
      // 1003 is delivered and 1001 is logged as an error; the 1002 whose data is an object, not an
      // array, must not reach the page.
      dlg()->OnHandleVivOdorMsgReply(1003, reply.data(), static_cast<int32_t>(reply.size()));
      dlg()->OnHandleVivOdorMsgReply(1001, reply.data(), static_cast<int32_t>(reply.size()));
      const std::string object_data = R"({"bus":"demo_echo","data":{"a":1}})";
      dlg()->OnHandleVivOdorMsgReply(1002, object_data.data(),
                                     static_cast<int32_t>(object_data.size()));
    });
    EXPECT_TRUE(WaitFor([&] { return PluginSaw(R"(seen_1003","data":["[7,\"x\"]"])"); }));
    EXPECT_TRUE(log().Contains("OnHandleVivOdorMsgReply error type: 1001"));
    // Replies reach the page in order: once a later one is seen there, a
    // wrongly passed earlier one would have been seen too.
    const std::string marker = R"({"bus":"demo_1003","data":["marker"]})";
    OnWindow([&] {
      dlg()->OnHandleVivOdorMsgReply(1003, marker.data(), static_cast<int32_t>(marker.size()));
    });
    ASSERT_TRUE(WaitFor([&] { return PluginSaw(R"(seen_1003","data":["[\"marker\"]"])"); }));
    // One echo_seen means the object-data 1002 was dropped; two seen_1003 lines mean the 1001 was
    // not delivered.
    EXPECT_EQ(CountLines(PluginRecord(), "echo_seen"), 1u);
    EXPECT_EQ(CountLines(PluginRecord(), "seen_1003"), 2u);
    EXPECT_TRUE(log().Contains("Notify JS, business=demo_1003 ret: 1 p1: 7 p2: x"));
    Exit();
  });
}

TEST_F(MainWindowTest, LoadEventsGoToThePluginAndTheFourthOnlyOnce) {
  WriteConfig("main_url=" + PageUrl() + "\n");
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    // A first load records "event 0 0", "event 1 0", "event 4 0" and an "event 5" line.
    ASSERT_TRUE(WaitFor([&] { return PluginSaw("event 1 0") && PluginSaw("event 4 0"); }));
    EXPECT_TRUE(PluginSaw("event 0 0"));
    EXPECT_TRUE(PluginSaw("event 5 "));
    // Reloading the start address adds a second "event 1 0".
    OnWindow([&] { easy_cef::LoadURL(dlg()->browser_id(), dlg()->start_url()); });
    EXPECT_TRUE(WaitFor([&] { return CountLines(PluginRecord(), "event 1 0") >= 2; }));
    // An address outside the stand-in's certificate fails TLS.
    OnWindow([&] {
      easy_cef::LoadURL(dlg()->browser_id(),
                        "https://127.0.0.2:" + std::to_string(server_.https_port()) + "/");
    });
    // The failed TLS load records "event 2 0", while "event 4 0" stays at one for the window's
    // life.
    EXPECT_TRUE(WaitFor([&] { return PluginSaw("event 2 0"); }));
    EXPECT_EQ(CountLines(PluginRecord(), "event 4 0"), 1u);
    Exit();
  });
}

TEST_F(MainWindowTest, CustomerServiceOpensOnTheDefaultOrTheGivenAddressAndClosesAtExit) {
  WriteConfig("main_url=" + PageUrl() + "\n");
  WritePage("chat.html", "<html><body><div id='container'>chat</div></body></html>");
  kit::HWND chat = nullptr;
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    const int id = dlg()->browser_id();
    // With no arguments the chat opens at the deployment's chat_url, set in SetUp to
    // PageUrl("chat.html").
    OnWindow([&] { dlg()->OnJSNotify(id, "online_customer_service", {}); });
    ASSERT_TRUE(WaitFor([&] { return DlgCustomService::Current() != nullptr; }));
    OnWindow([&] {
      chat = DlgCustomService::Current()->GetHWND();
      EXPECT_EQ(DlgCustomService::Current()->url(), PageUrl("chat.html"));
    });
    Exit();
  });
  // Checked after RunWindow: the exit closed the chat window too.
  EXPECT_FALSE(kit::IsWindow(chat));
}

// The chat window is launcher-styled: a page may open web pages in it, never
// script, local or other addresses.
TEST_F(MainWindowTest, CustomerServiceOpensWebAddressesOnly) {
  WriteConfig("main_url=" + PageUrl() + "\n");
  WritePage("chat.html", "<html><body><div id='container'>chat</div></body></html>");
  const std::string http_chat = PageUrl("chat.html");
  const std::string https_chat = std::string("https://") + standins::kApiAddress + ":" +
                                 std::to_string(server_.https_port()) + "/chat.html";
  struct Opens {
    const char* name;
    VariantList args;
    std::string want_url;
  };
  // A non-string argument opens the window with an empty address.
  const Opens opens[] = {
      {"https address", {VARIANT::Bstr(base::Utf8ToWide(https_chat).str())}, https_chat},
      {"http address", {VARIANT::Bstr(base::Utf8ToWide(http_chat).str())}, http_chat},
      {"a number: the empty window, as before", {VARIANT::I4(5)}, ""},
  };
  const std::string refused[] = {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x",
                                 "ftp://x/", "https://"};
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    const int id = dlg()->browser_id();
    auto open = [&](const VariantList& args) {
      OnWindow([&] { dlg()->OnJSNotify(id, "online_customer_service", args); });
    };
    for (const Opens& c : opens) {
      SCOPED_TRACE(c.name);
      open(c.args);
      ASSERT_TRUE(WaitFor([&] { return DlgCustomService::Current() != nullptr; }));
      kit::HWND chat = nullptr;
      OnWindow([&] {
        chat = DlgCustomService::Current()->GetHWND();
        EXPECT_EQ(DlgCustomService::Current()->url(), c.want_url);
        // Closed inside the same task, so the next request must make a new window.
        DlgCustomService::CloseCurrent();
      });
      // The next request makes a window of its own.
      ASSERT_TRUE(WaitFor([&] { return !DlgCustomService::Current() && !kit::IsWindow(chat); }));
    }

    for (const std::string& url : refused) open({VARIANT::Bstr(base::Utf8ToWide(url).str())});
    // Requests are handled in order: once this one has its window, every
    // refused one has been handled, and none of them made the window.
    open({VARIANT::Bstr(base::Utf8ToWide(http_chat).str())});
    ASSERT_TRUE(WaitFor([&] { return DlgCustomService::Current() != nullptr; }));
    OnWindow([&] { EXPECT_EQ(DlgCustomService::Current()->url(), http_chat); });
    // Each refused address is logged once with its text.
    for (const std::string& url : refused) {
      EXPECT_TRUE(log().Contains("online_customer_service: not an http(s) address, refused: " + url))
          << url;
    }
    Exit();
  });
}

// --- Tray side. ---

TEST_F(MainWindowTest, TrayRecordCarriesTheCutTipAndTheCallback) {
  // Two hundred characters, more than the tray tip holds.
  const std::string long_name(200, 'n');
  WriteConfig("main_url=" + PageUrl() + "\nDescription=" + long_name + "\n");
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    OnWindow([&] {
      const auto& data = dlg()->tray_data();
      EXPECT_EQ(data.cbSize, 956u);
      EXPECT_EQ(data.uFlags, jrn::tray::NIF_ICON | jrn::tray::NIF_TIP | jrn::tray::NIF_MESSAGE);
      EXPECT_EQ(data.uCallbackMessage, 2024u);
      // The record points back at the main window with id 0 and carries an icon.
      EXPECT_EQ(data.hWnd, hwnd());
      EXPECT_EQ(data.uID, 0u);
      EXPECT_NE(data.hIcon, nullptr);
      // Only the first 127 of the 200 configured characters remain in the tip.
      EXPECT_EQ(std::u16string(data.szTip), std::u16string(127, u'n'));
    });
    Exit();
  });
}

class TrayIconTest : public MainWindowTest {
 protected:
  // The tray's icon with a "Logo" file configured, and that file's icon.
  void ShownIcon(kit::HICON* shown, kit::HICON* file_icon) {
    const std::string logo = dir_.File("install/logo.png");
    // Builds a 32x32 red PNG with the convert tool, which must be installed, or the assertion
    // fails.
    ASSERT_EQ(system(("convert -size 32x32 xc:#ff0000 " + logo).c_str()), 0);
    WriteConfig("main_url=" + PageUrl() + "\nLogo=" + logo + "\n");
    RunWindow([&] {
      ASSERT_TRUE(WaitForPage());
      OnWindow([&] {
        *shown = dlg()->tray_data().hIcon;
        *file_icon = LoadIconFile(base::Utf8ToWide(logo));
      });
      Exit();
    });
  }
};

// An ASSERT inside ShownIcon ends only the helper, so these checks still run afterwards.
TEST_F(TrayIconTest, IsTheLogoFileOutOfReview) {
  kit::HICON shown = nullptr, file_icon = nullptr;
  ShownIcon(&shown, &file_icon);
  EXPECT_NE(file_icon, nullptr);
  EXPECT_EQ(shown, file_icon);
}

TEST_F(TrayIconTest, IsTheBuiltInOneInReview) {
  // With is_checking 1, RunWindow starts the window in review mode.
  server_.SetChannelReply(
      jrn::standins::Reply::Json(R"({"status_code":1000,"data":{"is_checking":1}})"));
  kit::HICON shown = nullptr, file_icon = nullptr;
  ShownIcon(&shown, &file_icon);
  EXPECT_NE(shown, nullptr);
  EXPECT_NE(shown, file_icon);
}

// Leaving review after the window is up: the shown tray icon and tip
// change in place, and the plug-in hears the new flag; an exit that has
// begun takes no switch.
TEST_F(TrayIconTest, FollowsTheReviewModeOnceTheWindowIsUp) {
  server_.SetChannelReply(
      jrn::standins::Reply::Json(R"({"status_code":1000,"data":{"is_checking":1}})"));
  const std::string logo = dir_.File("install/logo.png");
  ASSERT_EQ(system(("convert -size 32x32 xc:#ff0000 " + logo).c_str()), 0);
  WriteConfig("main_url=" + PageUrl() + "\nLogo=" + logo + "\nDescription=Configured\n");
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    // The plug-in hears review=1 at start, before the switch.
    ASSERT_TRUE(WaitFor([&] { return PluginSaw(" review=1"); }));
    kit::HICON before = nullptr, after = nullptr, file_icon = nullptr;
    std::u16string tip_before, tip_after;
    OnWindow([&] {
      before = dlg()->tray_data().hIcon;
      tip_before = dlg()->tray_data().szTip;
      // Switches in place: the tip goes from the deployment's "Product" to the configured
      // Description.
      dlg()->ApplyReviewMode(false);
      after = dlg()->tray_data().hIcon;
      tip_after = dlg()->tray_data().szTip;
      file_icon = LoadIconFile(base::Utf8ToWide(logo));
    });
    EXPECT_NE(before, file_icon);
    EXPECT_EQ(tip_before, u"Product");
    EXPECT_EQ(after, file_icon);
    EXPECT_EQ(tip_after, u"Configured");
    EXPECT_TRUE(WaitFor([&] { return PluginSaw(" review=0"); }));
    // Back into review once the exit has begun: nothing changes any more.
    bool in_review = true;
    OnWindow([&] {
      // Sent, not posted, so the exit has begun before the switch back to review is asked for; the
      // exit itself ends the window, so no Exit follows.
      kit::SendMessage(hwnd(), DlgMain::WM_APP_EXIT, 0, 0);
      dlg()->ApplyReviewMode(true);
      after = dlg()->tray_data().hIcon;
      in_review = review_mode::InReview();
    });
    EXPECT_EQ(after, file_icon);
    EXPECT_FALSE(in_review);
  });
}

// An update check whose answer (a newer build) comes after the start-up's
// deadline: no update for the start, the check goes on.
void StartLateUpdateCheck(jrn::standins::PlatformServer& server) {
  jrn::standins::Reply newer =
      jrn::standins::Reply::UpdateAnswer("1.0.0.9", "https://dl.test/b.zip", "ab12");
  // The newer build is announced 500 ms late.
  newer.fault = jrn::standins::Fault::kDelay;
  newer.delay_ms = 500;
  server.SetUpdateReply(newer);
  ResetLateUpdateForTesting();
  // A deadline of now makes the start-up check give up at once, so CheckForUpdate returns false
  // while the answer is still on its way.
  network_deadline::SetForThisThread(network_deadline::Clock::now());
  EXPECT_FALSE(CheckForUpdate());
}

// A page that hands every update notice back as a business message (the
// sample plug-in records it).
constexpr char kUpdateNoticePage[] = R"(<html><body>update<script>
  window.KemoApp.RegisterCppNotifyCppFunc('cpp2js_notify_update_ready', function (data) {
    window.KemoApp.JSNotifyCppFunc('test_update_notice', data);
  });
</script></body></html>)";

// A newer build found after the start-up's budget no longer ends the
// session: it is recorded for the next start, the tray tip and the page
// are told, once; the page's "install_update" then closes the window
// through the usual exit and leaves the hand-over to the shut-down.
TEST_F(MainWindowTest, ALateUpdateWaitsForTheNextStartUntilThePageAsks) {
  update_state::SetFolderForTesting(dir_.File("state"));
  StartLateUpdateCheck(server_);  // no answer yet: no update for the start
  // Cleared so this thread can wait for the late answer.
  network_deadline::SetForThisThread(std::nullopt);
  ASSERT_TRUE(WaitForUpdateCheck(-1));
  ASSERT_TRUE(LateUpdateFound());
  WritePage("index.html", kUpdateNoticePage);
  WriteConfig("main_url=" + PageUrl() + "\nDescription=Configured\n");
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    std::u16string tip_before, tip_after;
    std::string waiting;
    OnWindow([&] {
      tip_before = dlg()->tray_data().szTip;
      // Sent twice: the first records the update and changes the tip, and the second is logged as
      // ignored.
      kit::SendMessage(hwnd(), DlgMain::WM_LATE_UPDATE, 0, 0);
      kit::SendMessage(hwnd(), DlgMain::WM_LATE_UPDATE, 0, 0);
      tip_after = dlg()->tray_data().szTip;
      waiting = dlg()->waiting_update();
    });
    EXPECT_EQ(tip_before, u"Configured");
    EXPECT_EQ(tip_after, u"Configured（新版本 1.0.0.9 将在下次启动时安装）");
    EXPECT_EQ(waiting, "1.0.0.9");
    EXPECT_EQ(update_state::WaitingUpdate(), "1.0.0.9");
    EXPECT_TRUE(log().Contains("Late update answer: 1.0.0.9 waits for the next start"));
    EXPECT_TRUE(log().Contains("Late update answer ignored\n"));
    ASSERT_TRUE(WaitFor([&] { return PluginSaw("test_update_notice"); }));
    EXPECT_TRUE(PluginSaw("1.0.0.9"));
    // The page hears of the update exactly once, despite two messages.
    EXPECT_EQ(log().Count("business=cpp2js_notify_update_ready ret: 1"), 1u);
    EXPECT_FALSE(log().Contains("Start Update.exe"));
    // As the engine delivers the page's call: the window goes through the
    // usual exit, and nothing is started from the window.
    OnWindow([&] { dlg()->OnJSNotify(dlg()->browser_id(), "install_update", {}); });
    // No Exit here: install_update must end the window itself through the usual exit, so the
    // driver only waits for its log line.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!log().Contains("ExitApplication done") && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  std::string said;
  // Joined into one string so the order of the two log lines can be compared.
  for (const std::string& line : log().Lines()) said += line;
  const size_t request = said.find("install_update: 1.0.0.9, handing over after the exit");
  ASSERT_NE(request, std::string::npos) << said;
  EXPECT_LT(request, said.find("ExitApplication done"));
  EXPECT_TRUE(PluginSaw("stop"));
  EXPECT_FALSE(log().Contains("Start Update.exe"));
  ResetLateUpdateForTesting();
  update_state::SetFolderForTesting("");
}

// Without an update found, the page's request changes nothing.
TEST_F(MainWindowTest, InstallUpdateWithoutAWaitingUpdateIsIgnored) {
  WriteConfig("main_url=" + PageUrl() + "\n");
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    OnWindow([&] { dlg()->OnJSNotify(dlg()->browser_id(), "install_update", {}); });
    ASSERT_TRUE(WaitFor([&] { return log().Contains("install_update: no update waiting"); }));
    bool asked = true;
    // Without a waiting update, the request is not recorded as asked.
    OnWindow([&] { asked = dlg()->update_install_asked(); });
    EXPECT_FALSE(asked);
    EXPECT_FALSE(log().Contains("ExitApplication done"));
    Exit();
  });
}

TEST_F(MainWindowTest, ALateUpdateDuringTheExitIsIgnored) {
  StartLateUpdateCheck(server_);
  network_deadline::SetForThisThread(std::nullopt);
  ASSERT_TRUE(WaitForUpdateCheck(-1));
  WriteConfig("main_url=" + PageUrl() + "\n");
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    ASSERT_TRUE(LateUpdateFound());
    OnWindow([&] {
      // The exit starts first, so the late answer that follows is ignored; the exit ends the
      // window, so no Exit follows.
      kit::SendMessage(hwnd(), DlgMain::WM_APP_EXIT, 0, 0);
      kit::SendMessage(hwnd(), DlgMain::WM_LATE_UPDATE, 0, 0);
    });
    EXPECT_TRUE(log().Contains("Late update answer ignored (exiting)"));
    EXPECT_FALSE(log().Contains("Start Update.exe"));
  });
  ResetLateUpdateForTesting();
}

TEST_F(MainWindowTest, TrayClicksShowTheWindowAndTheMenuExits) {
  WriteConfig("main_url=" + PageUrl() + "\n");
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    auto tray = [&](kit::LPARAM mouse, int x, int y) {
      // y goes in the high 16 bits and x in the low; (300, 700) gives 700 * 65536 + 300 =
      // 45875500.
      const kit::WPARAM point = (static_cast<uint32_t>(y & 0xFFFF) << 16) | (x & 0xFFFF);
      OnWindow([&] { kit::PostMessage(hwnd(), DlgMain::WM_TRAY_NOTIFY, point, mouse); });
    };
    // Hidden first, so the left click must show it.
    OnWindow([&] { dlg()->ShowWindow(false); });
    tray(kit::WM_LBUTTONUP, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return kit::IsWindowVisible(hwnd()); }));

    // "打开" shows a hidden window.
    OnWindow([&] { dlg()->ShowWindow(false); });
    // The menu item is passed by name as a pointer in wParam.
    OnWindow([&] { kit::SendMessage(hwnd(), kit::WM_MENUCLICK, reinterpret_cast<kit::WPARAM>(u"menuOpen"), 0); });
    EXPECT_TRUE(WaitFor([&] { return kit::IsWindowVisible(hwnd()); }));
    OnWindow([&] { kit::SendMessage(hwnd(), kit::WM_MENUCLICK, reinterpret_cast<kit::WPARAM>(u"menuNone"), 0); });

    // A right click puts the menu's lower-left corner at the point.
    tray(kit::WM_RBUTTONUP, 300, 700);
    // The menu's left edge is at x 300 and its bottom at y 700.
    ASSERT_TRUE(WaitFor([&] {
      kit::HWND menu = dlg()->tray_menu_window();
      if (!menu || !kit::IsWindowVisible(menu)) return false;
      RECT r;
      kit::GetWindowRect(menu, &r);
      return r.left == 300 && r.bottom == 700;
    }));
    // "退出", clicked for real, ends the launcher's window.
    const kit::HWND window = hwnd();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Needs xdotool; (330, 684) lies 30 pixels right of and 16 pixels above the menu's lower-left
    // corner.
    ASSERT_EQ(system("xdotool mousemove --sync 330 684 click 1"), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits up to 30 s for the window to end on its own.
    while (kit::IsWindow(window) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(kit::IsWindow(window));
  });
  // The menu's exit went through the same steps as Exit, so the plug-in saw "event 6 0".
  EXPECT_TRUE(PluginSaw("event 6 0"));
}

// --- Hostile input. ---

TEST_F(MainWindowTest, HostilePageCallsLeaveTheWindowResponsive) {
  WriteConfig("main_url=" + PageUrl() + "\n");
  // The page itself floods: every business name with huge strings, nested
  // objects, functions and wrong types, thousands of calls in a burst.
  WritePage("index.html", R"(<html><body style="background:#12ab34"><script>
  var names = ['close_page', 'min_page', 'max_page', 'set_window_foreground',
               'online_customer_service', 'forward', '', 'CLOSE_PAGE'];
  var huge = new Array(1 << 16).join('x');
  var nested = {}; var n = nested; for (var i = 0; i < 500; i++) { n.a = {}; n = n.a; }
  var values = [huge, nested, [1, [2, [3]]], function () {}, null, undefined, -0, NaN,
                4294967295, true, Symbol('s'), 1e308, '\ud800'];
  window.addEventListener('load', function () {
    setTimeout(function () {
      for (var i = 0; i < 4000; i++) {
        var name = names[i % names.length];
        if (name === 'max_page' && i > 40) continue;
        if (name === 'online_customer_service' && i > 100) continue;
        KemoApp.JSNotifyCppFunc(name, values[i % values.length], values[(i * 7) % values.length]);
      }
      KemoApp.JSNotifyCppFunc('flood_done');
      KemoApp.JSNotifyCppFunc(12345);
      KemoApp.JSNotifyCppFunc();
    }, 100);
  });
  </script>flood</body></html>)");
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    // Up to two minutes for the page to finish the burst, longer than the default wait.
    ASSERT_TRUE(WaitFor([&] { return log().Contains("OnJSNotify business_name=flood_done"); }, 120000));
    // Still answering at once.
    const auto start = std::chrono::steady_clock::now();
    // One empty round trip must come back within five seconds.
    OnWindow([] {});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(kit::IsWindow(hwnd()));
    EXPECT_TRUE(WaitFor([&] { return PluginSaw(R"({"bus":"flood_done","data":[]})"); }, 120000));
    Exit();
  });
}

TEST_F(MainWindowTest, FloodingAndMalformedPluginRepliesAreDroppedWithoutBlocking) {
  WriteConfig("main_url=" + PageUrl() + "\n");
  WritePage("index.html", kReportingPage);
  RunWindow([&] {
    ASSERT_TRUE(WaitForPage());
    const std::vector<std::string> replies = {
        R"({"bus":"demo_1003","data":[1]})",
        "not json",
        R"({"bus":"demo_1003"})",
        R"({"data":[1]})",
        R"({"bus":"demo_1003","data":"x"})",
        R"({"bus":["a"],"data":[{"deep":[[[[]]]]}]})",
        std::string("{\"bus\":\"demo_1003\",\"data\":[\"") + std::string(1 << 16, 'y') + "\"]}",
        std::string(4096, '['),
        std::string("{\"bus\":\"\0\",\"data\":[]}", 22),
    };
    std::atomic<bool> stop{false};
    std::vector<std::thread> flooders;
    // Four threads call OnHandleVivOdorMsgReply off the window thread, alternating types 1002 and
    // 1003, up to 5000 times each, until stop is set.
    for (int t = 0; t < 4; ++t) {
      flooders.emplace_back([&, t] {
        for (int i = 0; i < 5000 && !stop; ++i) {
          const std::string& r = replies[(i + t) % replies.size()];
          dlg()->OnHandleVivOdorMsgReply(1002 + (i % 2), r.data(), static_cast<int32_t>(r.size()));
        }
      });
    }
    // The window thread keeps turning while the replies pour in.
    for (int i = 0; i < 20; ++i) {
      const auto start = std::chrono::steady_clock::now();
      OnWindow([] {});
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    stop = true;
    for (auto& t : flooders) t.join();
    EXPECT_TRUE(kit::IsWindow(hwnd()));

    // A plug-in whose own reply is broken: nothing reaches the page. The
    // send is held until the test lets it go, so the marker below is
    // queued after the broken reply, which comes right after "send_end".
    const std::string release = dir_.File("release-bad-reply");
    // The plug-in answers with broken JSON and holds its send until the release file exists.
    ControlPlugin("reply=badjson\nblock_until=" + release + "\n");
    OnWindow([&] { dlg()->OnJSNotify(dlg()->browser_id(), "demo_echo", {VARIANT::I4(1)}); });
    EXPECT_TRUE(WaitFor([&] { return PluginSaw(R"({"bus":"demo_echo","data":[1]})"); }));
    // Creating the file releases the held send.
    dir_.Write("release-bad-reply", "");
    ASSERT_TRUE(WaitFor([&] { return PluginSaw(R"(send_end text={"bus":"demo_echo")"); }));
    const std::string marker = R"({"bus":"demo_1003","data":["after bad reply"]})";
    OnWindow([&] {
      dlg()->OnHandleVivOdorMsgReply(1003, marker.data(), static_cast<int32_t>(marker.size()));
    });
    // Behind the flood's page notices, which take their time on a busy
    // machine: the bound only ends a test whose marker never comes.
    ASSERT_TRUE(WaitFor([&] { return PluginSaw(R"(["[\"after bad reply\"]"])"); }, 120000));
    // Nothing from the broken reply reached the page, and no echo was seen.
    EXPECT_FALSE(log().Contains("Notify JS, business=x "));
    EXPECT_EQ(CountLines(PluginRecord(), "echo_seen"), 0u);
    Exit();
  });
}

}  // namespace
}  // namespace jrn::ui_test
