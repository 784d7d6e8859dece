// The browser library's rules on the in-memory engine: the facade's
// lookups and no-ops, the close wait and its bound, the delegates' chain,
// the client handler's rules, draggable regions and the cookie adapters.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <set>

#include "easy_cef/src/bridge_origin_policy.h"
#include "easy_cef/src/cef_cookies.h"
#include "easy_cef/src/client_handler.h"
#include "easy_cef/src/draggable_region.h"
#include "easy_cef/src/jrn_cef.h"
#include "easy_cef/src/main_context.h"
#include "easy_cef/src/process_message_names.h"
#include "easy_cef/src/root_window_gtk.h"
#include "easy_cef/src/root_window_manager.h"
#include "platform/engine/fake/fake_engine.h"
#include "tests/browser/browser_test_delegates.h"

namespace jrn::browser_test {
namespace {

using easy_cef::MainContext;
using engine::FakeEngine;

kit::HWND AnyParent() { return reinterpret_cast<kit::HWND>(7); }

// Each test starts from a reset fake engine with a browser-process context already initialized,
// and ends by shutting the library down and resetting again, so no browser, setting or counter
// carries into the next test. Open and Fake are the usual way in; ClientOf only works while the
// browser is still open.
class BrowserRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeEngine::Get().Reset();
    // With this set, a new browser's created notification is held until a message-loop turn rather
    // than delivered inside CreateBrowser. TheIdentifierArrivesOnlyOnceTheLookupWorks depends on
    // that gap.
    FakeEngine::Get().defer_after_created = true;
    static const char* argv[] = {"browser_rules_test"};
    // ExecuteProcess has to run before Initialize: the test of Initialize without it shows
    // Initialize then returns false and the engine stays uninitialized.
    ASSERT_TRUE(MainContext::Get()->ExecuteProcess({1, argv}, false, "", "", "", ""));
    ASSERT_TRUE(easy_cef::Initialize("", true, ""));
  }
  void TearDown() override {
    easy_cef::Shutdown();
    FakeEngine::Get().Reset();
  }
  // A browser in the fake engine with |recorder| as both delegates; its id.
  int Open(Recorder* recorder, const std::string& url = "https://web.example/start") {
    // The count before creation tells a new id apart from ids the recorder already holds. With one
    // id already recorded, success leaves two and back() is the new one.
    const size_t before = recorder->created.size();
    easy_cef::CreateBrowser(AnyParent(), 800, 600, url, recorder, recorder, false, "", 255, 0, 0, 0);
    // Gives up after ten loop turns, so a browser that is never reported makes Open return 0
    // instead of hanging. Callers check for that with ASSERT_NE.
    for (int i = 0; i < 10 && recorder->created.size() == before; ++i) engine::DoMessageLoopWork(0);
    return recorder->created.size() > before ? recorder->created.back() : 0;
  }
  // Returns null once the browser has closed, which
  // CloseBrowserWaitsUntilGoneThenTheIdentifierIsUnknown relies on. ClientOf dereferences it
  // without a check.
  std::shared_ptr<engine::FakeBrowser> Fake(int id) { return FakeEngine::Get().FindBrowser(id); }
  std::shared_ptr<engine::Client> ClientOf(int id) { return Fake(id)->client(); }
};

TEST(BrowserFacadeTest, ColoursPackAsArgbAndAnyMinusOneGivesTheDefault) {
  struct Case { int a, r, g, b; uint32_t want; } cases[] = {
      {255, 0, 0, 0, 0xFF000000u},   {255, 255, 0, 0, 0xFFFF0000u}, {0, 0x12, 0x34, 0x56, 0x00123456u},
      {-1, 0, 0, 0, 0xFFFFFFFFu},    {255, -1, 0, 0, 0xFFFFFFFFu},  {255, 0, 0, -1, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    // The last argument is the fallback colour. The other four pack as 0xAARRGGBB, so {0, 0x12,
    // 0x34, 0x56} gives 0x00123456, and a -1 in any of the four gives the fallback whole.
    EXPECT_EQ(easy_cef::PackColour(c.a, c.r, c.g, c.b, 0xFFFFFFFFu), c.want) << c.a << "," << c.r;
  }
}

TEST(BrowserFacadeTest, VariantToUtf8ReadsOnlyStrings) {
  const platform::VARIANT text = platform::VARIANT::Bstr(u"账号 ok");
  const platform::VARIANT number = platform::VARIANT::I4(7);
  // A string-typed variant with no string set, so a null string is checked apart from a variant
  // that is not a string at all.
  platform::VARIANT null_string;
  null_string.vt = platform::VT_BSTR;
  EXPECT_EQ(easy_cef::VariantToUtf8(&text), "账号 ok");
  EXPECT_EQ(easy_cef::VariantToUtf8(&number), "");
  EXPECT_EQ(easy_cef::VariantToUtf8(&null_string), "");
  EXPECT_EQ(easy_cef::VariantToUtf8(nullptr), "");
}

TEST(BrowserFacadeTest, BeforeInitializeNothingIsFoundAndInitializeRefusesSubProcesses) {
  // No SetUp runs for a plain TEST, so this makes sure nothing from an earlier test is left to be
  // found.
  FakeEngine::Get().Reset();
  const platform::VariantList none;
  EXPECT_FALSE(easy_cef::NotifyJS(1, "f", &none));
  EXPECT_FALSE(easy_cef::AppendJavascript(1, 1, "1"));
  easy_cef::CloseBrowser(1);
  // No ExecuteProcess in this context: not the browser process.
  EXPECT_FALSE(easy_cef::Initialize("", false, ""));
  EXPECT_FALSE(FakeEngine::Get().initialized);
  // Shutdown after a refused Initialize must return without harm; the test passes only if it does.
  easy_cef::Shutdown();
}

TEST_F(BrowserRulesTest, InitializeKeepsDataOnDiskAndRecordsHighDpi) {
  // Settings the Initialize in SetUp handed to the fake engine: session cookies persist and a
  // cache folder is named.
  EXPECT_TRUE(FakeEngine::Get().settings.persist_session_cookies);
  EXPECT_FALSE(FakeEngine::Get().settings.cache_path.empty());
  EXPECT_TRUE(MainContext::Get()->high_dpi());
  EXPECT_TRUE(MainContext::Get()->GetRootWindowManager());
}

TEST_F(BrowserRulesTest, UnknownIdentifiersAreSilentNoOps) {
  Recorder r;
  const int id = Open(&r);
  ASSERT_NE(id, 0);
  const platform::VariantList none;
  // None of these ids exists: 0, a negative id and one far past the real browser. Every facade
  // call must return quietly, and the two that report success must report false.
  for (int unknown : {0, -1, id + 1000}) {
    easy_cef::GoBack(unknown);
    easy_cef::LoadURL(unknown, "https://elsewhere.example/");
    easy_cef::SetBound(unknown, 1, 1);
    easy_cef::SetFocus(unknown);
    easy_cef::ShowDevTools(unknown);
    easy_cef::CloseDevTools(unknown);
    easy_cef::SetHostMapping(unknown, "1.2.3.4", "h", {"a"});
    easy_cef::CloseBrowser(unknown);
    EXPECT_FALSE(easy_cef::AppendJavascript(unknown, 1, "x()"));
    EXPECT_FALSE(easy_cef::NotifyJS(unknown, "f", &none));
  }
  // The real browser must be untouched by all the calls above: still at its start address and
  // never reported closed.
  EXPECT_EQ(Fake(id)->GetMainFrame()->GetURL(), "https://web.example/start");
  EXPECT_TRUE(r.closed.empty());
  // The browser exists but frame 999 does not, so the script is refused rather than sent to some
  // other frame.
  EXPECT_FALSE(easy_cef::AppendJavascript(id, 999, "x()"));  // no such frame
}

TEST_F(BrowserRulesTest, TheIdentifierArrivesOnlyOnceTheLookupWorks) {
  Recorder r;
  bool found_inside = false;
  const platform::VariantList none;
  // The lookup runs inside the created callback. found_inside being true proves the id can be
  // found by the time the delegate first hears it.
  r.on_created = [&](int id) { found_inside = easy_cef::NotifyJS(id, "f", &none); };
  // Alpha -1 selects the default colour, per the packing rule tested above.
  easy_cef::CreateBrowser(AnyParent(), 10, 10, "https://web.example/", &r, &r, false, "", -1, 0, 0, 0);
  // The engine has not reported the browser: nothing to find, no call.
  EXPECT_TRUE(r.created.empty());
  // Id 1 is not yet reported, so the lookup fails and the call is not made.
  EXPECT_FALSE(easy_cef::NotifyJS(1, "f", &none));
  engine::DoMessageLoopWork(0);
  ASSERT_EQ(r.created.size(), 1u);
  EXPECT_TRUE(found_inside);
  // The default colour and the placement reached the engine.
  EXPECT_EQ(Fake(r.created[0])->bounds[2], 10);
}

TEST_F(BrowserRulesTest, OffScreenFallsBackToWindowedAndTheFactorySeamIsUsed) {
  Recorder r;
  // Off-screen is asked for with no factory installed: creation still succeeds and falls back to a
  // windowed browser.
  easy_cef::CreateBrowser(AnyParent(), 10, 10, "https://web.example/", &r, &r, true, "bg.png", 0, 0, 0, 0);
  engine::DoMessageLoopWork(0);
  ASSERT_EQ(r.created.size(), 1u);
  auto root = MainContext::Get()->GetRootWindowManager()->GetRootWindowById(r.created[0]);
  ASSERT_TRUE(root);
  EXPECT_FALSE(root->UsesOffScreen());

  int factory_calls = 0;
  std::string option;
  easy_cef::RootWindowGtk::SetOsrBrowserWindowFactory(
      [&](easy_cef::BrowserWindow::Delegate*, const std::string&, const easy_cef::RootWindowConfig& c)
          -> std::unique_ptr<easy_cef::BrowserWindow> {
        ++factory_calls;
        option = c.off_screen_option;
        // A factory that returns null stands for a window that cannot be drawn off screen. The
        // creation below must still deliver a browser, as the second created id shows.
        return nullptr;  // cannot draw off screen here
      });
  easy_cef::CreateBrowser(AnyParent(), 10, 10, "https://web.example/", &r, &r, true, "bg.png", 0, 0, 0, 0);
  // Reset before the loop turn so the factory, which captures locals by reference, is not used
  // after this test.
  easy_cef::RootWindowGtk::SetOsrBrowserWindowFactory(nullptr);
  engine::DoMessageLoopWork(0);
  EXPECT_EQ(factory_calls, 1);
  EXPECT_EQ(option, "bg.png");
  EXPECT_EQ(r.created.size(), 2u);
}

TEST_F(BrowserRulesTest, CloseBrowserWaitsUntilGoneThenTheIdentifierIsUnknown) {
  Recorder r;
  const int id = Open(&r);
  ASSERT_NE(id, 0);
  easy_cef::CloseBrowser(id);
  // CloseBrowser is synchronous: by the time it returns, the close and the all-closed notice have
  // reached the delegate and the engine's browser is gone.
  EXPECT_EQ(r.closed, std::vector<int>{id});
  EXPECT_EQ(r.all_closed, 1);
  EXPECT_TRUE(Fake(id) == nullptr);
  const platform::VariantList none;
  EXPECT_FALSE(easy_cef::NotifyJS(id, "f", &none));
  easy_cef::LoadURL(id, "https://after.example/");
  // The manager's close event for this id is removed once the wait ends, so a later close cannot
  // wait on a stale one.
  EXPECT_FALSE(MainContext::Get()->GetRootWindowManager()->HasCloseEvent(id));
}

TEST_F(BrowserRulesTest, AnEngineThatNeverAnswersCannotHangTheClose) {
  Recorder r;
  const int id = Open(&r);
  // The fake engine never confirms the close, so only the answer bound can end the wait.
  Fake(id)->close_answers = false;
  const auto started = std::chrono::steady_clock::now();
  easy_cef::CloseBrowser(id);
  const auto took = std::chrono::steady_clock::now() - started;
  // Forced after the answer bound; the loop turned meanwhile.
  EXPECT_EQ(r.closed, std::vector<int>{id});
  EXPECT_GE(took, std::chrono::milliseconds(easy_cef::RootWindowManager::kCloseAnswerBoundMs));
  EXPECT_GT(FakeEngine::Get().loop_work_calls, 1);
}

TEST_F(BrowserRulesTest, AllBrowsersClosedGoesOnceToTheFirstDelegateAfterTheLast) {
  Recorder first, second;
  const int a = Open(&first);
  const int b = Open(&second);
  // Closing the first of two browsers must not announce that all are closed.
  easy_cef::CloseBrowser(a);
  EXPECT_EQ(first.all_closed + second.all_closed, 0);
  easy_cef::CloseBrowser(b);
  // After the last close the notice goes once, to the first browser's delegate, even though the
  // second browser was the last to close.
  EXPECT_EQ(first.all_closed, 1);
  EXPECT_EQ(second.all_closed, 0);
  EXPECT_EQ(second.closed, std::vector<int>{b});
}

TEST_F(BrowserRulesTest, PopupsNeverMakeWindowsAndTheDelegateDecidesTheLoad) {
  struct Case { bool allow; std::string target; bool gesture; std::string want_url; } cases[] = {
      {true, "https://popup.example/x", true, "https://popup.example/x"},
      {true, "https://popup.example/z", false, "https://popup.example/z"},
      {false, "https://popup.example/y", true, "https://web.example/start"},
      {true, "", false, "https://web.example/start"},
  };
  for (const auto& c : cases) {
    Recorder r;
    r.allow_popups = c.allow;
    const int id = Open(&r);
    // Counted before each request to show that a popup never adds a browser, allowed or not.
    const size_t browsers = FakeEngine::Get().browsers.size();
    // An allowed popup with a target loads that address into the same main frame. A refused popup
    // or an empty target leaves the start page. The delegate is asked in every case, empty target
    // included.
    Fake(id)->RequestPopup(c.target, c.gesture);
    EXPECT_EQ(Fake(id)->GetMainFrame()->GetURL(), c.want_url) << c.target;
    EXPECT_EQ(FakeEngine::Get().browsers.size(), browsers);
    EXPECT_EQ(r.popups, std::vector<std::string>{c.target});
    // Whether the user asked reaches the window's delegate as it was.
    EXPECT_EQ(r.popup_gestures, std::vector<bool>{c.gesture}) << c.target;
    // Closed inside the iteration because r, this browser's delegate, goes out of scope at the end
    // of it.
    easy_cef::CloseBrowser(id);
  }
}

TEST_F(BrowserRulesTest, NavigationsReachTheDelegateWithTheirGesture) {
  Recorder r;
  const int id = Open(&r);
  struct Step { std::string url; bool redirect; bool gesture; bool goes_ahead; } steps[] = {
      {"https://web.example/clicked", false, true, true},
      {"https://web.example/scripted", false, false, true},
      {"https://web.example/redirected", true, true, true},
      {"https://web.example/cancel-me", false, true, false},
  };
  std::vector<std::string> want_addresses;
  for (const auto& s : steps) {
    // Navigate reports whether the load went ahead. The recorder cancels the "cancel-me" address,
    // as OnBeforeBrowse shows later in this file.
    EXPECT_EQ(Fake(id)->Navigate(s.url, s.redirect, s.gesture), s.goes_ahead) << s.url;
    if (s.goes_ahead) want_addresses.push_back(s.url);
  }
  EXPECT_EQ(r.browsed, (std::vector<std::string>{steps[0].url, steps[1].url, steps[2].url,
                                                  steps[3].url}));
  // The redirect's gesture reaches the delegate as passed, and the cancelled navigation is
  // reported too.
  EXPECT_EQ(r.browse_gestures, (std::vector<bool>{true, false, true, true}));
  // Only navigations that went ahead change the address, so the last accepted one, the redirect,
  // is where the frame ends.
  EXPECT_EQ(r.addresses, want_addresses);
  EXPECT_EQ(Fake(id)->GetMainFrame()->GetURL(), "https://web.example/redirected");
}

TEST_F(BrowserRulesTest, F12OpensDevToolsWhateverTheModifiers) {
  Recorder r;
  const int id = Open(&r);
  FakeEngine::Get().devtools_available = true;
  for (auto [shift, control, alt] : {std::tuple{false, false, false}, {false, true, false},
                                     {true, true, true}}) {
    // Cleared before each modifier combination, so every combination must open the tools by
    // itself.
    Fake(id)->devtools_open = false;
    engine::KeyEvent key;
    key.windows_key_code = 123;
    key.shift = shift;
    key.control = control;
    key.alt = alt;
    EXPECT_TRUE(Fake(id)->PressKey(key));
    EXPECT_TRUE(Fake(id)->devtools_open);
    key.type = engine::KeyEvent::KEYUP;
    // Only the key press is taken; the matching key release is passed on.
    EXPECT_FALSE(Fake(id)->PressKey(key));
  }
  engine::KeyEvent f11;
  f11.windows_key_code = 122;
  // A neighbouring function key is not taken, so only the one key opens the tools.
  EXPECT_FALSE(Fake(id)->PressKey(f11));
  easy_cef::CloseDevTools(id);
  EXPECT_FALSE(Fake(id)->devtools_open);
  // Without the engine's developer tools the key is still taken, nothing opens.
  FakeEngine::Get().devtools_available = false;
  engine::KeyEvent key;
  key.windows_key_code = 123;
  EXPECT_TRUE(Fake(id)->PressKey(key));
  // Asking through the facade also opens nothing while the engine has no developer tools.
  easy_cef::ShowDevTools(id);
  EXPECT_FALSE(Fake(id)->devtools_open);
}

TEST_F(BrowserRulesTest, RendererCrashReloadsTheCurrentAddress) {
  struct Case { std::string start, frame, want; } cases[] = {
      {"https://Web.Example/app", "https://web.example/APP/page", "https://web.example/APP/page"},
      {"https://web.example/app", "https://web.example/app", "https://web.example/app"},
      {"https://web.example/app", "https://web.example/app#/room/7", "https://web.example/app#/room/7"},
      {"https://web.example/app", "https://other.example/", "https://other.example/"},
      {"https://web.example/app", "", "https://web.example/app"},
      {"chrome://crash", "https://other.example/", ""},
      {"", "https://other.example/", "https://other.example/"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(easy_cef::ClientHandler::UrlToReloadAfterCrash(c.start, c.frame), c.want)
        << c.start << " / " << c.frame;
  }
  // Through the handler: three reloads within a minute, then the error
  // page, whose own crash loads nothing.
  Recorder r;
  const int id = Open(&r, "https://web.example/app");
  const std::string route = "https://web.example/app#/room/7";
  // Loads an address that differs from the start by its fragment, so the reloads below show they
  // use the frame's current address, not the one the browser opened with.
  Fake(id)->GetMainFrame()->LoadURL(route);
  for (int i = 0; i < easy_cef::CrashReloadBound::kMaxReloads; ++i) {
    ClientOf(id)->OnRenderProcessTerminated(Fake(id));
    EXPECT_EQ(Fake(id)->GetMainFrame()->GetURL(), route) << i;
  }
  // One crash past kMaxReloads: the bound refuses a reload, and the handler loads the error page
  // built from the current address instead.
  ClientOf(id)->OnRenderProcessTerminated(Fake(id));
  const std::string error_page = Fake(id)->GetMainFrame()->GetURL();
  EXPECT_TRUE(easy_cef::IsCrashErrorPage(error_page)) << error_page;
  EXPECT_EQ(error_page, easy_cef::CrashErrorPageUrl(route));
  ClientOf(id)->OnRenderProcessTerminated(Fake(id));
  EXPECT_EQ(Fake(id)->GetMainFrame()->GetURL(), error_page);
}

TEST_F(BrowserRulesTest, CrashReloadBoundIsThreeAMinute) {
  using Clock = easy_cef::CrashReloadBound::Clock;
  using std::chrono::seconds;
  // A zero time point; each step adds its offset in seconds, so only differences between the times
  // matter.
  const Clock::time_point t0{};
  // At most three reloads are allowed in any sixty seconds, and refused attempts are not counted.
  // At 60 the 0 entry has left, leaving 1 and 2, so 60 is allowed; if 59 had counted, 60 would be
  // refused. At 61 and 62 the entries 1 and 2 leave. The second 62 then finds 60, 61 and 62 and is
  // refused.
  struct Step { int at_s; bool allowed; } steps[] = {
      {0, true}, {1, true}, {2, true}, {3, false}, {59, false},
      {60, true},   // the first one has left the minute
      {61, true}, {62, true}, {62, false},
      {300, true},
  };
  easy_cef::CrashReloadBound bound;
  for (const Step& s : steps) {
    EXPECT_EQ(bound.Allow(t0 + seconds(s.at_s)), s.allowed) << s.at_s;
  }
}

// The address reaches the error page only as an escaped script string: no
// address can close the string, the script or the page, or add markup.
TEST_F(BrowserRulesTest, CrashErrorPageEmbedsTheAddressInert) {
  // The inputs try to close the script or string, use quotes, backticks and template syntax, add
  // line separators, and carry a NUL and bytes that are not UTF-8. The explicit length of 23 keeps
  // the NUL and the two bytes after it.
  const std::string hostile[] = {
      "https://web.example/app#\";</script><script>alert(1)</script>",
      "https://web.example/app?q=\\\"'`${x}",
      "javascript:alert(1)//\u2028\r\n",
      std::string("https://web.example/\0\xff\xfe", 23),
  };
  for (const std::string& address : hostile) {
    const std::string url = easy_cef::CrashErrorPageUrl(address);
    ASSERT_TRUE(easy_cef::IsCrashErrorPage(url));
    // Everything after the first comma must be letters, digits or '%', so no byte of the address
    // appears raw in the URL.
    const std::string body = url.substr(url.find(',') + 1);
    for (char c : body) {
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '%') << address;
    }
    // Decoded, the page holds the address only as \xNN escapes and letters.
    std::string page;
    // Undoes the %XX escapes by hand to recover the page text.
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '%') {
        page += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        page += body[i];
      }
    }
    // The address sits in the page as a double-quoted script string; 12 is the length of the `var
    // target="` prefix. The next quote must be the real end, and everything between is letters,
    // digits or backslashes.
    const size_t open = page.find("var target=\"");
    ASSERT_NE(open, std::string::npos);
    const size_t close = page.find('"', open + 12);
    const std::string literal = page.substr(open + 12, close - open - 12);
    for (char c : literal) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '\\');
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  }
}

TEST_F(BrowserRulesTest, LoadErrorsAreFiltered) {
  Recorder r;
  const int id = Open(&r);
  auto frame = Fake(id)->GetMainFrame();
  // Of the four errors only the second and third reach the delegate, in that order. The "aborted"
  // error is dropped, and so is the same scheme error code as the second when it comes from a
  // subframe at a spotify: address.
  ClientOf(id)->OnLoadError(Fake(id), frame, -3, "aborted", "https://a.example/");
  ClientOf(id)->OnLoadError(Fake(id), frame, -302, "scheme", "mailto:x");
  ClientOf(id)->OnLoadError(Fake(id), frame, -105, "name", "https://b.example/");
  auto spotify = Fake(id)->AddFrame(5, "spotify:track:1", false);
  ClientOf(id)->OnLoadError(Fake(id), spotify, -302, "scheme", "spotify:track:1");
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[0].code, -302);
  EXPECT_EQ(r.errors[1].code, -105);
  EXPECT_EQ(r.errors[1].frame_id, 1);
  EXPECT_EQ(r.errors[1].browser_id, id);
}

TEST_F(BrowserRulesTest, QuotaUpToTwentyMegabytesIsGranted) {
  // The limit is 20 × 1024 × 1024 = 20971520 bytes, inclusive. One byte more is refused, and a
  // zero request is granted.
  EXPECT_TRUE(easy_cef::ClientHandler::QuotaGranted(20971520));
  EXPECT_FALSE(easy_cef::ClientHandler::QuotaGranted(20971521));
  EXPECT_TRUE(easy_cef::ClientHandler::QuotaGranted(0));
}

// Stands in for the engine's download callback and records what the handler chose, so a test can
// read the path, the dialog flag or a cancel.
class RecordingDownload : public engine::DownloadCallback {
 public:
  void Continue(const std::string& p, bool dialog) override { path = p; show_dialog = dialog; }
  void Cancel() override { cancelled = true; }
  std::string path;
  bool show_dialog = false;
  bool cancelled = false;
};

TEST_F(BrowserRulesTest, DownloadsGoToTheDocumentsFolderWithTheSaveDialog) {
  // Only the name's last component is kept, and a backslash also splits components:
  // "../../etc/passwd" becomes "passwd". A name of ".." becomes "download", and an empty documents
  // folder yields no path at all.
  struct Case { std::string documents, name, want; } cases[] = {
      {"/home/u/Documents", "report.pdf", "/home/u/Documents/report.pdf"},
      {"/home/u/Documents", "../../etc/passwd", "/home/u/Documents/passwd"},
      {"/home/u/Documents", "..", "/home/u/Documents/download"},
      {"/home/u/Documents", "a\\b.txt", "/home/u/Documents/b.txt"},
      {"", "report.pdf", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(easy_cef::ClientHandler::DownloadPath(c.documents, c.name), c.want) << c.name;
  }
  // A per-process home folder under the temp directory, so parallel runs of this test do not share
  // one.
  const auto home = std::filesystem::temp_directory_path() / ("jrn_browser_home_" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  const char* old_home = getenv("HOME");
  const std::string saved = old_home ? old_home : "";
  // The handler finds the documents folder from HOME, so the download must land under this
  // temporary home.
  setenv("HOME", home.c_str(), 1);
  Recorder r;
  const int id = Open(&r);
  auto callback = std::make_shared<RecordingDownload>();
  ClientOf(id)->OnBeforeDownload(Fake(id), "x.bin", callback);
  // HOME is restored right after the one call that reads it, before any expectation runs.
  setenv("HOME", saved.c_str(), 1);
  EXPECT_TRUE(callback->show_dialog);
  EXPECT_EQ(callback->path.substr(0, home.string().size()), home.string());
  EXPECT_EQ(std::filesystem::path(callback->path).filename(), "x.bin");
  // The chosen folder already exists by the time Continue is called, so the save dialog opens in a
  // real directory.
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(callback->path).parent_path()));
  std::filesystem::remove_all(home);
}

TEST_F(BrowserRulesTest, NoContextMenuAndCertificateErrorsAskNobody) {
  Recorder r;
  const int id = Open(&r);
  // Returning true means the menu is handled here, so none is shown. The certificate error is not
  // passed on as a load error either.
  EXPECT_TRUE(ClientOf(id)->OnBeforeContextMenu(Fake(id)));
  ClientOf(id)->OnCertificateError(Fake(id), "https://bad.example/");
  EXPECT_TRUE(r.errors.empty());
}

// Which frames reach the page delegate: the calling frame's origin and its
// page's top origin must both be trusted (the listed origins, or the
// browser's own start address), whatever the page put in the message.
TEST_F(BrowserRulesTest, PageCallsReachTheDelegateOnlyFromTrustedFrames) {
  MainContext::Get()->SetBridgeOrigins({"https://api.example:8443", "http://plain.example"});
  struct Case {
    const char* what;
    engine::MessageSender sender;
    bool delivered;
  };
  const Case cases[] = {
      {"start origin, main frame", {1, true, "https://web.example", "https://web.example"}, true},
      {"start origin, its own iframe", {9, false, "https://web.example", "https://web.example"}, true},
      {"listed origin, iframe of the start page",
       {9, false, "https://api.example:8443", "https://web.example"}, true},
      {"listed plain http origin", {1, true, "http://plain.example", "http://plain.example"}, true},
      {"case and default port do not matter",
       {1, true, "HTTPS://Web.Example:443", "https://web.example"}, true},
      {"another origin's iframe", {9, false, "https://ads.example", "https://web.example"}, false},
      {"main frame navigated to another host",
       {1, true, "https://evil.example", "https://evil.example"}, false},
      {"trusted frame in a stranger's page",
       {9, false, "https://web.example", "https://evil.example"}, false},
      {"plain http of the https start origin",
       {1, true, "http://web.example", "http://web.example"}, false},
      {"same host, another port", {1, true, "https://web.example:444", "https://web.example"}, false},
      {"opaque origin (sandboxed frame)", {9, false, "null", "https://web.example"}, false},
      {"local file", {1, true, "file://", "file://"}, false},
      {"unknown sender (not from a frame)", {}, false},
  };
  Recorder r;
  const int id = Open(&r);
  auto browser = Fake(id);
  auto client = ClientOf(id);
  for (const Case& c : cases) {
    // Cleared per case, so each case's counts show only its own call.
    r.notified.clear();
    r.callers.clear();
    auto call = engine::ProcessMessage::Create(easy_cef::RENDER_2_BROWSER_JS_CALL_CPP_MSG);
    call->GetArgumentList()->SetString(0, "JSNotifyCppFunc");
    call->GetArgumentList()->SetString(1, "demo_echo");
    call->set_sender(c.sender);
    // Answered either way: nothing else handles these messages.
    EXPECT_TRUE(client->OnProcessMessageReceived(browser, engine::PID_RENDERER, call)) << c.what;
    EXPECT_EQ(r.notified.size(), c.delivered ? 1u : 0u) << c.what;
    if (!c.delivered) continue;
    ASSERT_EQ(r.callers.size(), 1u) << c.what;
    EXPECT_EQ(r.callers[0].origin, easy_cef::NormalizeOrigin(c.sender.origin)) << c.what;
    EXPECT_EQ(r.callers[0].main_frame, c.sender.is_main_frame) << c.what;
  }
}

// With top origins named, the other listed origins are trusted only as
// frames inside a trusted top: an API host's page that a navigation made the
// top is refused. A frame that changed document.domain is reported with a
// suffix and never matches.
TEST_F(BrowserRulesTest, ListedOriginsThatAreNoTopsAreTrustedOnlyAsFrames) {
  // The second list names the only tops besides the start origin. The API origin is then trusted
  // only under a trusted top.
  MainContext::Get()->SetBridgeOrigins({"https://api.example:8443"}, {"https://top.example"});
  struct Case {
    const char* what;
    engine::MessageSender sender;
    bool delivered;
  };
  const Case cases[] = {
      {"listed top", {1, true, "https://top.example", "https://top.example"}, true},
      {"start origin stays a top", {1, true, "https://web.example", "https://web.example"}, true},
      {"API host framed by the top", {9, false, "https://api.example:8443", "https://top.example"},
       true},
      {"API host framed by the start page",
       {9, false, "https://api.example:8443", "https://web.example"}, true},
      {"API host as the top", {1, true, "https://api.example:8443", "https://api.example:8443"},
       false},
      {"top's frame inside an API host's top",
       {9, false, "https://top.example", "https://api.example:8443"}, false},
      {"top that changed document.domain",
       {1, true, "https://top.example document.domain=example", "https://top.example document.domain=example"},
       false},
      {"API frame that changed document.domain",
       {9, false, "https://api.example:8443 document.domain=example", "https://top.example"}, false},
  };
  Recorder r;
  const int id = Open(&r);
  for (const Case& c : cases) {
    r.notified.clear();
    auto call = engine::ProcessMessage::Create(easy_cef::RENDER_2_BROWSER_JS_CALL_CPP_MSG);
    call->GetArgumentList()->SetString(0, "JSNotifyCppFunc");
    call->GetArgumentList()->SetString(1, "demo_echo");
    call->set_sender(c.sender);
    // The document.domain cases carry the suffix inside the origin string, which is why they match
    // no listed origin.
    ClientOf(id)->OnProcessMessageReceived(Fake(id), engine::PID_RENDERER, call);
    EXPECT_EQ(r.notified.size(), c.delivered ? 1u : 0u) << c.what;
  }
}

// The renderers get both lists on one switch; what they rebuild trusts the
// same, and hostile switch text adds nothing.
TEST(BridgeOriginPolicyTest, TheSwitchCarriesTopsAndFramesAndRefusesJunk) {
  const easy_cef::BridgeOriginPolicy policy({"https://api.example:8443", "http://plain.example"},
                                            {"https://top.example"});
  // Both lists survive the round trip through the switch text, and the rebuilt policy still
  // refuses the API origin as its own top.
  const auto again = easy_cef::BridgeOriginPolicy::FromSwitchValue(policy.ToSwitchValue());
  EXPECT_EQ(again.origins(), policy.origins());
  EXPECT_EQ(again.top_origins(), policy.top_origins());
  EXPECT_EQ(again.top_origins(), std::set<std::string>{"https://top.example"});
  EXPECT_TRUE(again.Trusts("https://api.example:8443", "https://top.example"));
  EXPECT_FALSE(again.Trusts("https://api.example:8443", "https://api.example:8443"));
  // One list only: every origin may be a top, as before.
  const easy_cef::BridgeOriginPolicy single({"https://one.example"});
  EXPECT_TRUE(easy_cef::BridgeOriginPolicy::FromSwitchValue(single.ToSwitchValue())
                  .Trusts("https://one.example", "https://one.example"));
  for (const char* junk : {"", ",", "^", "^,^", ",,^null", "^https://a b.example", "^^https://x.example",
                           "^file:///etc", "^https://user@x.example", "https://x.example^"}) {
    const auto parsed = easy_cef::BridgeOriginPolicy::FromSwitchValue(junk);
    EXPECT_TRUE(parsed.origins().empty()) << junk;
    EXPECT_TRUE(parsed.top_origins().empty()) << junk;
  }
}

TEST_F(BrowserRulesTest, APageDelegateCanNarrowTheCallersItAnswers) {
  Recorder r;
  // The delegate is still asked about the caller, as the one recorded caller shows, but refuses
  // it, so the call itself never arrives.
  r.accept_callers = false;
  const int id = Open(&r);
  auto call = engine::ProcessMessage::Create(easy_cef::RENDER_2_BROWSER_JS_CALL_CPP_MSG);
  call->GetArgumentList()->SetString(0, "JSNotifyCppFunc");
  call->GetArgumentList()->SetString(1, "close_page");
  call->set_sender({1, true, "https://web.example", "https://web.example"});
  ClientOf(id)->OnProcessMessageReceived(Fake(id), engine::PID_RENDERER, call);
  ASSERT_EQ(r.callers.size(), 1u);
  EXPECT_TRUE(r.notified.empty());
}

TEST_F(BrowserRulesTest, EventsReachTheDelegatesWithTheirIdentifiers) {
  Recorder r;
  const int id = Open(&r);
  auto browser = Fake(id);
  auto client = ClientOf(id);
  auto frame = browser->GetMainFrame();
  auto sub = browser->AddFrame(9, "https://web.example/sub", false);
  client->OnAddressChange(browser, frame, "https://web.example/new");
  // A subframe's address change is not reported; only the main frame's change lands in addresses.
  client->OnAddressChange(browser, sub, "https://web.example/sub2");  // not the main frame
  client->OnLoadStart(browser, frame);
  client->OnLoadEnd(browser, sub, 200);
  EXPECT_FALSE(client->OnBeforeBrowse(browser, frame, "https://web.example/ok", false, false));
  // OnBeforeBrowse returns true to cancel. The recorder cancels the "cancel-me" address, and the
  // other is let through.
  EXPECT_TRUE(client->OnBeforeBrowse(browser, frame, "https://web.example/cancel-me", false, true));
  // Repeated header names are all kept: two X-A request headers and two Set-Cookie response
  // headers reach the delegate.
  client->OnResourceLoadComplete(browser, frame, "https://web.example/a.js",
                                 {{"Accept", "*/*"}, {"X-A", "1"}, {"X-A", "2"}},
                                 {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}, 200);
  EXPECT_EQ(r.addresses, std::vector<std::string>{"https://web.example/new"});
  ASSERT_EQ(r.load_starts.size(), 1u);
  EXPECT_EQ(r.load_starts[0].browser_id, id);
  ASSERT_EQ(r.load_ends.size(), 1u);
  EXPECT_EQ(r.load_ends[0].frame_id, 9);
  EXPECT_EQ(r.load_ends[0].url, "https://web.example/sub");
  ASSERT_EQ(r.resources.size(), 1u);
  EXPECT_EQ(r.resources[0].request_headers.count("X-A"), 2u);
  EXPECT_EQ(r.resources[0].response_headers.count("Set-Cookie"), 2u);

  // The bridge's two messages.
  auto call = engine::ProcessMessage::Create(easy_cef::RENDER_2_BROWSER_JS_CALL_CPP_MSG);
  call->GetArgumentList()->SetString(0, "JSNotifyCppFunc");
  call->GetArgumentList()->SetString(1, "close_page");
  // Arguments after the function name become the call's rest values, so 7 arrives as rest[0].
  call->GetArgumentList()->SetInt(2, 7);
  call->set_sender({0, true, "https://web.example", "https://web.example"});
  EXPECT_TRUE(client->OnProcessMessageReceived(browser, engine::PID_RENDERER, call));
  auto context = engine::ProcessMessage::Create(easy_cef::RENDER_2_BROWSER_CONTEXT_CREATED_MSG);
  context->GetArgumentList()->SetString(0, "https://web.example/sub");
  context->GetArgumentList()->SetInt(1, 9);
  // The context-created message returns false, not consumed, yet it still reaches the delegate
  // with its frame id of 9.
  EXPECT_FALSE(client->OnProcessMessageReceived(browser, engine::PID_RENDERER, context));
  ASSERT_EQ(r.notified.size(), 1u);
  EXPECT_EQ(r.notified[0].browser_id, id);
  EXPECT_EQ(r.notified[0].first, "close_page");
  ASSERT_EQ(r.notified[0].rest.size(), 1u);
  EXPECT_EQ(r.notified[0].rest[0].lVal, 7);
  ASSERT_EQ(r.contexts.size(), 1u);
  EXPECT_EQ(r.contexts[0].frame_id, 9);
}

TEST_F(BrowserRulesTest, FacadeOperationsReachTheBrowser) {
  Recorder r;
  const int id = Open(&r);
  easy_cef::SetBound(id, 640, 480);
  // Index 2 is the width and index 3 the height in the fake browser's bounds.
  EXPECT_EQ(Fake(id)->bounds[2], 640);
  EXPECT_EQ(Fake(id)->bounds[3], 480);
  easy_cef::SetFocus(id);
  EXPECT_TRUE(Fake(id)->focused);
  easy_cef::LoadURL(id, "https://web.example/next");
  EXPECT_EQ(Fake(id)->GetMainFrame()->GetURL(), "https://web.example/next");
  // Frame 1 is the main frame here, so the script runs there and is recorded once.
  EXPECT_TRUE(easy_cef::AppendJavascript(id, 1, "go()"));
  auto frame = std::static_pointer_cast<engine::FakeFrame>(Fake(id)->GetMainFrame());
  EXPECT_EQ(frame->executed_scripts, std::vector<std::string>{"go()"});
  const platform::VariantList args{platform::VARIANT::I4(1), platform::VARIANT::Bstr(u"s")};
  EXPECT_TRUE(easy_cef::NotifyJS(id, "cpp2js_notify_x", &args));
  // A null argument list is accepted the same as an empty one.
  EXPECT_TRUE(easy_cef::NotifyJS(id, "cpp2js_notify_x", nullptr));
}

TEST(DraggableRegionTest, DraggableAreasAddAndOthersTakeAwayInOrder) {
  easy_cef::DraggableRegion region;
  // The rectangles are x, y, width, height and draggable, applied in order: a later non-draggable
  // one cuts a hole and a later draggable one fills it back. So (85,10) falls in the hole and
  // (92,12) is draggable again. The right and bottom edges are outside: (100,10) and (10,30).
  region.Set({{0, 0, 100, 30, true}, {80, 0, 20, 30, false}, {90, 10, 5, 5, true},
              {200, 200, 10, 10, false}},
             1.0f);
  struct Case { int x, y; bool in; } cases[] = {
      {10, 10, true}, {85, 10, false}, {92, 12, true}, {100, 10, false}, {10, 30, false},
      {205, 205, false}, {-1, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(region.Contains(c.x, c.y), c.in) << c.x << "," << c.y;
  // Set replaces the earlier rectangles. A region made only of non-draggable areas is empty.
  region.Set({{0, 0, 10, 10, false}}, 1.0f);
  EXPECT_TRUE(region.IsEmpty());
  // At scale 2 the 10 by 10 area covers 20 by 20, so (19,19) is inside.
  region.Set({{0, 0, 10, 10, true}}, 2.0f);
  EXPECT_TRUE(region.Contains(19, 19));
}

TEST_F(BrowserRulesTest, DraggableRegionsArmAndDisarmTheHostMove) {
  Recorder r;
  const int id = Open(&r);
  // A draggable bar with a non-draggable corner installs a hit test on the browser. It says yes
  // only inside the bar and outside the corner.
  ClientOf(id)->OnDraggableRegionsChanged(Fake(id), {{0, 0, 300, 40, true}, {250, 0, 50, 40, false}});
  ASSERT_TRUE(Fake(id)->drag_hit);
  EXPECT_TRUE(Fake(id)->drag_hit(10, 10));
  EXPECT_FALSE(Fake(id)->drag_hit(260, 10));
  EXPECT_FALSE(Fake(id)->drag_hit(10, 50));
  // An empty list removes the hit test altogether rather than leaving one that never matches.
  ClientOf(id)->OnDraggableRegionsChanged(Fake(id), {});
  EXPECT_FALSE(Fake(id)->drag_hit);
}

TEST_F(BrowserRulesTest, CookieVisitorKeepsTheLaterValueAndSkipsEmptyOnes) {
  auto visitor = std::make_shared<easy_cef::CCefCookieVisitor>();
  bool del = false;
  // The third and fourth arguments are the cookie's index and the total count. An index of 4 of 4
  // is past the end and stops the visit with false.
  EXPECT_TRUE(visitor->Visit({"sid", "1", "web.example", "/"}, 0, 4, &del));
  EXPECT_TRUE(visitor->Visit({"sid", "2", "web.example", "/"}, 1, 4, &del));
  EXPECT_TRUE(visitor->Visit({"empty", "", "web.example", "/"}, 2, 4, &del));
  // The cookie is never asked to be deleted, so del stays false.
  EXPECT_FALSE(visitor->Visit({"late", "x", "web.example", "/"}, 4, 4, &del));
  EXPECT_FALSE(del);
  // Only sid remains: its second value replaced the first, and the cookie with the empty value was
  // skipped.
  ASSERT_EQ(visitor->cookies().size(), 1u);
  EXPECT_EQ(visitor->cookies().at(base::StringW(u"sid")), base::StringW(u"2"));

  auto done = std::make_shared<easy_cef::CCefCookierCompelet>();
  ASSERT_TRUE(engine::SetCookie("https://web.example/", {"a", "1", "", "/"}, done));
  EXPECT_TRUE(done->Wait(2000));   // comes from the loop the wait turns
  done->OnComplete();
  done->OnComplete();
  EXPECT_TRUE(done->Wait(0));      // one wait takes the one signal
  // Signals do not pile up: after one Wait has used the pending one, a second Wait times out.
  EXPECT_FALSE(done->Wait(50));
  auto all = std::make_shared<easy_cef::CCefCookieVisitor>();
  ASSERT_TRUE(engine::VisitAllCookies(all));
  // The visit arrives only on a message-loop turn, so the cookie is read after this call.
  engine::DoMessageLoopWork(0);
  EXPECT_EQ(all->cookies().at(base::StringW(u"a")), base::StringW(u"1"));
}

}  // namespace
}  // namespace jrn::browser_test
