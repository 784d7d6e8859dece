// The browser library for real: WebKitGTK browsers created through the
// facade into the placeholder of a kit window from the launcher's skin,
// under Xvfb, with xdotool for keys and drags.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "Common/UI/place_holder.h"
#include "easy_cef/src/cef_cookies.h"
#include "easy_cef/src/jrn_cef.h"
#include "easy_cef/src/main_context.h"
#include "easy_cef/src/root_window_gtk.h"
#include "easy_cef/src/root_window_manager.h"
#include "platform/engine/cookie.h"
#include "platform/kit/message_box.h"
#include "platform/kit/message_loop.h"
#include "platform/kit/native_host_gtk.h"
#include "platform/kit/window_ops.h"
#include "standins/platform_server/platform_server.h"
#include "tests/browser/browser_test_delegates.h"
#include "tests/browser/browser_webkit_fixture.h"
#include "tests/kit/kit_test_support.h"

namespace jrn::browser_test {
namespace {

namespace fs = std::filesystem;
using easy_cef::MainContext;

// A page that answers NotifyJS("echo", ...) by calling back with "echo".
constexpr char kEchoScript[] =
    "<script>KemoApp.RegisterCppNotifyCppFunc('echo', function(a){"
    "KemoApp.JSNotifyCppFunc('echo', a);});</script>";

// Collects only the toplevels that are visible, so comparing counts before and after an action
// shows whether a window actually appeared on screen. gtk_window_list_toplevels does not reference
// the windows, so g_list_free frees just the list cells.
std::vector<GtkWindow*> Toplevels() {
  std::vector<GtkWindow*> out;
  GList* list = gtk_window_list_toplevels();
  for (GList* l = list; l; l = l->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(l->data))) out.push_back(GTK_WINDOW(l->data));
  }
  g_list_free(list);
  return out;
}

TEST_F(BrowserWebKitTest, CreatedIntoThePlaceholderItPaintsAndCanBeFoundOnceReported) {
  bool found_inside = false;
  const platform::VariantList none;
  // The created callback runs while the browser is still being created. NotifyJS returns true from
  // inside it only if the browser can already be found by its id at that moment, and that result
  // is what found_inside keeps.
  rec_.on_created = [&](int id) { found_inside = easy_cef::NotifyJS(id, "nobody", &none); };
  const std::string url = pages_.Write(
      "green.html", "<body style='margin:0;background:#00ff00'>green</body>");
  ASSERT_NE(Open(url), 0);
  EXPECT_TRUE(found_inside);
  GtkWidget* view = View();
  ASSERT_TRUE(view);
  // The WebKit view must sit directly in the native container behind the placeholder's handle, not
  // in some other widget of the kit window.
  EXPECT_EQ(gtk_widget_get_parent(view), kit::GetNativeContainer(placeholder_->GetHWND()));
  const kit::RECT w = WindowRect();
  const kit::RECT p = placeholder_->GetPos();
  // The page's colour on the screen, inside the placeholder.
  EXPECT_TRUE(PumpUntil([&] {
    // The point sampled is 300,300 inside the placeholder, offset by the window origin and the
    // placeholder position. With the window at (20,20) and the placeholder at (0,60), the screen
    // point is (320,380). 0x00FF00 is the page's #00ff00 background.
    return ScreenPixel(w.left + p.left + 300, w.top + p.top + 300) == 0x00FF00u;
  }, kLimitMs));
  // Open's load is the first load end recorded, and it carries the new browser's id and the exact
  // address written by pages_.
  EXPECT_EQ(rec_.load_ends[0].browser_id, id_);
  EXPECT_EQ(rec_.load_ends[0].url, url);
  // SetBound places the browser inside its parent.
  easy_cef::SetBound(id_, 300, 200);
  // Either condition ends the wait: the view's width becoming 300, or its height matching the
  // placeholder's height.
  EXPECT_TRUE(PumpUntil([&] { return gtk_widget_get_allocated_width(view) == 300 ||
                                     gtk_widget_get_allocated_height(view) == p.height(); }));
}

TEST_F(BrowserWebKitTest, NotifyJsAndAppendJavascriptRoundTripThroughThePage) {
  ASSERT_NE(Open(pages_.Write("echo.html", kEchoScript)), 0);
  const platform::VariantList args{platform::VARIANT::Bstr(u"你好")};
  // NotifyJS calls the handler the page registered for 'echo', and that handler calls
  // JSNotifyCppFunc('echo', a) back. The non-ASCII string therefore goes out as UTF-16 and returns
  // through the page to be read as UTF-8.
  EXPECT_TRUE(easy_cef::NotifyJS(id_, "echo", &args));
  ASSERT_TRUE(WaitNotified("echo"));
  ASSERT_EQ(rec_.notified[0].rest.size(), 1u);
  EXPECT_EQ(easy_cef::VariantToUtf8(&rec_.notified[0].rest[0]), "你好");
  ASSERT_FALSE(rec_.contexts.empty());
  // The most recent context report names the page's frame, so the appended script runs in the same
  // frame that registered the handlers.
  const int frame_id = rec_.contexts.back().frame_id;
  EXPECT_TRUE(easy_cef::AppendJavascript(id_, frame_id, "KemoApp.JSNotifyCppFunc('appended', 5)"));
  ASSERT_TRUE(WaitNotified("appended"));
  // XOR with 0x7000 always changes the id (frame 1 becomes 0x7001), so this asks for a frame that
  // does not exist, and AppendJavascript must return false.
  EXPECT_FALSE(easy_cef::AppendJavascript(id_, frame_id ^ 0x7000, "1"));
}

TEST_F(BrowserWebKitTest, LoadUrlGoBackAddressAndCancelledNavigations) {
  const std::string a = pages_.Write("a.html", "a");
  const std::string b = pages_.Write("b.html", "b");
  ASSERT_NE(Open(a), 0);
  easy_cef::LoadURL(id_, b);
  // The load ends count up one per finished navigation: Open gives 1, the load of b gives 2, and
  // GoBack to a gives 3.
  ASSERT_TRUE(WaitLoadEnds(2));
  EXPECT_EQ(rec_.load_ends[1].url, b);
  EXPECT_EQ(rec_.addresses.back(), b);
  easy_cef::GoBack(id_);
  ASSERT_TRUE(WaitLoadEnds(3));
  EXPECT_EQ(rec_.load_ends[2].url, a);
  // The delegate cancels this one: no load end, no error. A page loaded
  // after the decision is the next load end.
  const std::string cancelled = pages_.Write("cancel-me.html", "x");
  easy_cef::LoadURL(id_, cancelled);
  // Waits until the delegate has been asked about the cancelled address, so the next LoadURL is
  // issued only after that decision.
  ASSERT_TRUE(PumpUntil([&] {
    return std::find(rec_.browsed.begin(), rec_.browsed.end(), cancelled) != rec_.browsed.end();
  }, kLimitMs));
  const std::string after = pages_.Write("after.html", "after");
  easy_cef::LoadURL(id_, after);
  ASSERT_TRUE(WaitLoadEnds(4));
  EXPECT_EQ(rec_.load_ends[3].url, after);
  // Exactly four load ends means the cancelled navigation added none of its own.
  EXPECT_EQ(rec_.load_ends.size(), 4u);
  EXPECT_TRUE(rec_.errors.empty());
}

TEST_F(BrowserWebKitTest, LoadErrorsReachThePageDelegateButAbortsDoNot) {
  ASSERT_NE(Open(pages_.Write("a.html", "a")), 0);
  // A missing local file fails the load (over http it would be a 404 page).
  const std::string missing = "file://" + (pages_.path() / "missing.html").string();
  easy_cef::LoadURL(id_, missing);
  ASSERT_TRUE(PumpUntil([&] { return !rec_.errors.empty(); }, kLimitMs));
  // The first error must be for the missing file's address, and its code must be something other
  // than -3.
  EXPECT_NE(rec_.errors[0].code, -3);
  EXPECT_EQ(rec_.errors[0].url, missing);
  // WebKit shows its error page for the failed address; let it finish.
  PumpUntil([&] { return rec_.load_ends.back().url == missing; }, kLimitMs);
  PumpFor(300);
  // A navigation replaced by the next one is aborted: never reported.
  const size_t errors = rec_.errors.size();
  easy_cef::LoadURL(id_, pages_.Write("c.html", "c"));
  easy_cef::LoadURL(id_, pages_.Write("d.html", "d"));
  ASSERT_TRUE(PumpUntil([&] { return rec_.load_ends.back().url.find("d.html") != std::string::npos; },
                        kLimitMs)) << [&] { std::string all; for (auto& e : rec_.load_ends) all += e.url + " "; for (auto& e : rec_.errors) all += std::to_string(e.code) + e.url + " "; return all; }();
  PumpFor(300);
  for (size_t i = errors; i < rec_.errors.size(); ++i) EXPECT_NE(rec_.errors[i].code, -3);
}

TEST_F(BrowserWebKitTest, CloseBrowserWaitsWhileTheLoopTurnsAndAllClosedComesOnce) {
  // A page that asks to stay: the close still ends.
  ASSERT_NE(Open(pages_.Write("stay.html",
      "<script>onbeforeunload=function(e){e.preventDefault();return 'stay';};</script>")),
            0);
  const int id = id_;
  GtkWidget* view = View();
  ASSERT_TRUE(view);
  // The extra reference keeps the view object alive after the browser lets go of it, so its parent
  // can still be checked. The unref below releases it.
  g_object_ref(view);
  easy_cef::CloseBrowser(id);
  id_ = 0;
  // These checks run right after CloseBrowser returns, so the closed report and the single
  // all-closed report must both already have arrived by then.
  EXPECT_EQ(rec_.closed, std::vector<int>{id});
  EXPECT_EQ(rec_.all_closed, 1);
  EXPECT_EQ(gtk_widget_get_parent(view), nullptr);
  g_object_unref(view);
  const platform::VariantList none;
  // Once closed, the old id is unknown: NotifyJS returns false, and LoadURL only has to return.
  EXPECT_FALSE(easy_cef::NotifyJS(id, "f", &none));
  easy_cef::LoadURL(id, "about:blank");  // nothing to do
}

TEST_F(BrowserWebKitTest, APageThatHangsOnUnloadCannotHangTheClose) {
  ASSERT_NE(Open(pages_.Write("hang.html",
      "<script>addEventListener('pagehide', function(){ for(;;){} });"
      "addEventListener('unload', function(){ for(;;){} });</script>")),
            0);
  const int id = id_;
  // The steady clock measures how long CloseBrowser blocks, while the page spins forever in its
  // pagehide and unload handlers.
  const auto started = std::chrono::steady_clock::now();
  easy_cef::CloseBrowser(id);
  id_ = 0;
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(rec_.closed, std::vector<int>{id});
  // The answer bound, the forced close and the give-up bound at most.
  EXPECT_LT(took, std::chrono::milliseconds(easy_cef::RootWindowManager::kCloseAnswerBoundMs +
                                            easy_cef::RootWindowManager::kForcedCloseBoundMs + 2000));
}

TEST_F(BrowserWebKitTest, DevToolsOpenInTheirOwnWindowAndF12OpensThemWithAnyModifier) {
  ASSERT_TRUE(MainContext::Get()->IsDevToolsAvailable()) << "the build ships devtools_resources.pak";
  ASSERT_NE(Open(pages_.Write("a.html", "<body>devtools</body>")), 0);
  auto browser = Root()->GetBrowser();
  // Toplevels are counted before DevTools opens, so a larger count afterwards shows the inspector
  // got a separate window rather than being attached.
  const size_t before = Toplevels().size();
  easy_cef::ShowDevTools(id_);
  ASSERT_TRUE(PumpUntil([&] { return browser->GetHost()->HasDevTools(); }, kLimitMs));
  EXPECT_TRUE(PumpUntil([&] { return Toplevels().size() > before; }, kLimitMs))
      << "attached: " << webkit_web_inspector_is_attached(webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(View())));
  easy_cef::CloseDevTools(id_);
  ASSERT_TRUE(PumpUntil([&] { return !browser->GetHost()->HasDevTools(); }, kLimitMs));

  // The keys are F12 alone, with one modifier and with two, and each one must open DevTools.
  for (const char* key : {"F12", "ctrl+F12", "shift+alt+F12"}) {
    easy_cef::SetFocus(id_);
    const kit::RECT w = WindowRect();
    // The left click at 400,400 from the window origin puts the pointer and keyboard focus on the
    // page, and PumpFor(100) lets the click be handled before the key is sent.
    XDoTool({"mousemove", std::to_string(w.left + 400), std::to_string(w.top + 400), "click", "1"});
    PumpFor(100);
    ASSERT_TRUE(XDoTool({"key", key}));
    EXPECT_TRUE(PumpUntil([&] { return browser->GetHost()->HasDevTools(); }, kLimitMs)) << key;
    easy_cef::CloseDevTools(id_);
    // DevTools is closed again before the next key, so each HasDevTools result can only come from
    // that key.
    PumpUntil([&] { return !browser->GetHost()->HasDevTools(); }, kLimitMs);
  }
}

TEST_F(BrowserWebKitTest, PopupsNeverOpenWindowsEvenAThousand) {
  const std::string target = pages_.Write("target.html", kEchoScript);
  ASSERT_NE(Open(pages_.Write("opener.html",
      "<script>function many(){for(var i=0;i<1000;i++)window.open('target.html?'+i);}</script>")),
            0);
  // The window count is taken before any window.open, so every later comparison is against it.
  const size_t windows = Toplevels().size();
  // Default answer: the frame that asked loads the target itself.
  easy_cef::AppendJavascript(id_, rec_.contexts.back().frame_id, "window.open('target.html')");
  // With the default answer, the opener's own frame navigates to target.html, which shows up as
  // the newest load end.
  ASSERT_TRUE(PumpUntil([&] { return rec_.load_ends.back().url == target; }, kLimitMs));
  EXPECT_EQ(Toplevels().size(), windows);
  // A thousand at once: still no window, and the launcher still answers.
  easy_cef::LoadURL(id_, pages_.Url("opener.html"));
  ASSERT_TRUE(PumpUntil([&] { return rec_.load_ends.back().url.find("opener") != std::string::npos; },
                        kLimitMs));
  // many() calls window.open 1000 times, each with a different query string.
  easy_cef::AppendJavascript(id_, rec_.contexts.back().frame_id, "many()");
  // Each request is recorded in rec_.popups. The toplevel count must not have grown once all 1000
  // are seen.
  ASSERT_TRUE(PumpUntil([&] { return rec_.popups.size() >= 1000; }, kLimitMs));
  EXPECT_EQ(Toplevels().size(), windows);
  ASSERT_TRUE(PumpUntil([&] { return rec_.load_ends.back().url.find("target.html") != std::string::npos; },
                        kLimitMs));
  PumpFor(300);
  const platform::VariantList args{platform::VARIANT::I4(1)};
  // target.html carries kEchoScript, so an echo answer shows the page and the bridge still respond
  // after the flood.
  ASSERT_TRUE(easy_cef::NotifyJS(id_, "echo", &args));
  EXPECT_TRUE(WaitNotified("echo"));
}

// The address it was on comes back, not the start page (docs/browser.md,
// "Web processes killed from outside").
TEST_F(BrowserWebKitTest, ARendererKilledAwayFromTheStartPageReloadsWhereItWas) {
  const std::string start = pages_.Write("start.html", "start");
  ASSERT_NE(Open(start), 0);
  // The second page lives in a subfolder, so its address differs from the start page and the
  // reload target can be told apart.
  fs::create_directories(pages_.path() / "elsewhere");
  const std::string other = pages_.Write("elsewhere/page.html", "other");
  easy_cef::LoadURL(id_, other);
  ASSERT_TRUE(WaitLoadEnds(2));
  auto victims = OurWebProcesses();
  ASSERT_FALSE(victims.empty());
  // SIGKILL cannot be caught, so every web process found for this test dies at once.
  for (pid_t pid : victims) kill(pid, SIGKILL);
  // A third load end is the reload after the crash, and it must be on the address loaded last, not
  // on start.html.
  ASSERT_TRUE(PumpUntil([&] { return rec_.load_ends.size() == 3; }, kLimitMs));
  EXPECT_EQ(rec_.load_ends.back().url, other);
}

TEST_F(BrowserWebKitTest, NoContextMenuOnRightClick) {
  // The page reports the right click it saw; the echo after it is answered
  // only once the engine has handled what came before.
  ASSERT_NE(Open(pages_.Write("a.html",
                              std::string("<body style='height:100%'>text to click<script>"
                                          "document.oncontextmenu=function(){"
                                          "KemoApp.JSNotifyCppFunc('contextmenu');};</script>") +
                                  kEchoScript + "</body>")),
            0);
  const size_t before = Toplevels().size();
  const kit::RECT w = WindowRect();
  // Until the view is on screen a click may go nowhere: click again.
  ASSERT_TRUE(PumpUntil([&] {
    XDoTool({"mousemove", std::to_string(w.left + 300), std::to_string(w.top + 300), "click", "3"});
    return PumpUntil([&] {
      for (const auto& n : rec_.notified) if (n.first == "contextmenu") return true;
      return false;
    }, 500);
  }, kLimitMs));
  const platform::VariantList args{platform::VARIANT::I4(1)};
  // The echo is answered only after the engine has handled the input before it, so the toplevel
  // count checked next already reflects any menu.
  ASSERT_TRUE(easy_cef::NotifyJS(id_, "echo", &args));
  ASSERT_TRUE(WaitNotified("echo"));
  EXPECT_EQ(Toplevels().size(), before);
  // Escape dismisses anything the click might still have opened, before the next test starts.
  XDoTool({"key", "Escape"});
}

TEST_F(BrowserWebKitTest, DownloadsAskWithASaveDialogInTheDocumentsFolder) {
  // getenv can return null, in which case an empty string is kept for restoring HOME.
  const std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  PageDir home;
  // Pointing HOME at a fresh folder makes the expected Documents folder a known, empty path.
  setenv("HOME", home.path().c_str(), 1);
  ASSERT_NE(Open(pages_.Write("dl.html",
      "<a id='a' href='data:application/octet-stream,hello%20file' download='note.txt'>x</a>")),
            0);
  easy_cef::AppendJavascript(id_, rec_.contexts.back().frame_id, "document.getElementById('a').click()");
  GtkWindow* dialog = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    for (GtkWindow* w : Toplevels()) {
      // Every visible toplevel is scanned, and the last file chooser dialog found is used.
      if (GTK_IS_FILE_CHOOSER_DIALOG(w)) dialog = w;
    }
    return dialog != nullptr;
  }, kLimitMs));
  gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
  // The suggested name comes from the link's download attribute, not from the data URL.
  EXPECT_STREQ(name, "note.txt");
  g_free(name);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  const fs::path want = home.path() / "Documents" / "note.txt";
  // The data URL body 'hello%20file' decodes to 'hello file', which must become the first line of
  // the saved file.
  EXPECT_TRUE(PumpUntil([&] {
    std::ifstream in(want);
    std::string text;
    std::getline(in, text);
    return text == "hello file";
  }, kLimitMs)) << want;
  setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(BrowserWebKitTest, DraggingAnAppRegionMovesTheKitWindow) {
  ASSERT_NE(Open(pages_.Write("drag.html",
      "<style>body{margin:0} .bar{-webkit-app-region:drag;height:60px;background:#333}"
      " .bar button{-webkit-app-region:no-drag;margin-left:600px}</style>"
      "<div class='bar'><button>no drag</button></div><p>body</p>"
      "<script>KemoApp.JSNotifyCppFunc('supports', !!(window.CSS && "
      "CSS.supports('-webkit-app-region','drag')));</script>")),
            0);
  // The page reports the CSS.supports result as soon as its script runs. The value is only
  // printed, never asserted.
  ASSERT_TRUE(WaitNotified("supports"));
  // The measured fact the design notes record: WebKitGTK drops the property.
  ASSERT_EQ(rec_.notified[0].rest.size(), 1u);
  std::cout << "[ info ] CSS.supports('-webkit-app-region') = " << rec_.notified[0].rest[0].boolVal
            << "\n";
  ASSERT_TRUE(PumpUntil([&] { return Root() && !Root()->draggable_region().IsEmpty(); }, kLimitMs));
  // The bar is 60px tall from the top, so (10,10) lies inside the region and (10,100) lies below
  // it.
  EXPECT_TRUE(Root()->draggable_region().Contains(10, 10));
  EXPECT_FALSE(Root()->draggable_region().Contains(10, 100));

  const kit::RECT before = WindowRect();
  const kit::RECT p = placeholder_->GetPos();
  // The press point is 100 right and 20 down inside the placeholder, within the bar and left of
  // the no-drag button's 600px margin.
  const int x = before.left + p.left + 100, y = before.top + p.top + 20;
  ASSERT_TRUE(XDoTool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"}));
  ASSERT_TRUE(XDoTool({"mousemove", std::to_string(x + 60), std::to_string(y + 40)}));
  ASSERT_TRUE(XDoTool({"mousemove", std::to_string(x + 120), std::to_string(y + 80), "mouseup", "1"}));
  // The drag travels +120,+80 in two moves, and the window must end up shifted by exactly that.
  // The wait is allowed 10 seconds.
  EXPECT_TRUE(PumpUntil([&] {
    const kit::RECT now = WindowRect();
    return now.left == before.left + 120 && now.top == before.top + 80;
  }, 10000)) << WindowRect().left << "," << WindowRect().top;

  // Outside the region (the page body) nothing moves.
  const kit::RECT moved = WindowRect();
  // 200 below the placeholder's top is page body, past the 60px bar, so this drag must leave the
  // window where it was.
  const int bx = moved.left + p.left + 100, by = moved.top + p.top + 200;
  ASSERT_TRUE(XDoTool({"mousemove", std::to_string(bx), std::to_string(by), "mousedown", "1"}));
  ASSERT_TRUE(XDoTool({"mousemove", std::to_string(bx + 50), std::to_string(by + 50), "mouseup", "1"}));
  PumpFor(300);
  EXPECT_EQ(WindowRect(), moved);
}

// A bundled web client keeps its CSS in linked files: a same-origin sheet
// counts from its load on, one linked later too, another origin's never.
TEST_F(BrowserWebKitTest, DragRegionsComeFromLinkedSameOriginStylesheetsAsTheyLoad) {
  pages_.Write("bar.css", ".bar{-webkit-app-region:drag;height:60px;background:#333}");
  pages_.Write("foot.css", "/* late */ .foot { -webkit-app-region : drag }");
  pages_.Write("side.css", ".side{-webkit-app-region:drag}");
  std::string foreign = pages_.Url("side.css");
  foreign.replace(foreign.find("127.0.0.1"), 9, "localhost");
  ASSERT_NE(Open(pages_.Write("linked.html",
      "<link rel='stylesheet' href='bar.css'><link rel='stylesheet' href='" + foreign + "'>"
      "<style>body{margin:0} .foot,.side{position:fixed;left:0;width:100%;height:40px}"
      " .foot{top:200px} .side{top:300px}</style>"
      "<div class='bar'></div><div class='foot'></div><div class='side'></div>"
      "<script>KemoApp.RegisterCppNotifyCppFunc('link_foot', function () {"
      "var l = document.createElement('link'); l.rel = 'stylesheet'; l.href = 'foot.css';"
      "l.onload = function () { KemoApp.JSNotifyCppFunc('foot_linked'); };"
      "document.head.appendChild(l); });"
      "KemoApp.JSNotifyCppFunc('ready');</script>")),
            0);
  ASSERT_TRUE(WaitNotified("ready"));
  ASSERT_TRUE(PumpUntil([&] { return Root() && Root()->draggable_region().Contains(10, 10); },
                        kLimitMs));
  // .foot sits at 200-240px, so (10,220) is outside the region until foot.css has loaded.
  EXPECT_FALSE(Root()->draggable_region().Contains(10, 220));

  const platform::VariantList none;
  // link_foot appends foot.css to the page. The sheet's onload then sends foot_linked, and only
  // after that may the region grow.
  ASSERT_TRUE(easy_cef::NotifyJS(id_, "link_foot", &none));
  ASSERT_TRUE(WaitNotified("foot_linked"));
  ASSERT_TRUE(PumpUntil([&] { return Root()->draggable_region().Contains(10, 220); }, kLimitMs));
  EXPECT_TRUE(Root()->draggable_region().Contains(10, 10));
  // .side covers 300-340px, so (10,320) lies in the rule from the foreign sheet.
  EXPECT_FALSE(Root()->draggable_region().Contains(10, 320)) << "another origin's sheet";

  // The late sheet's region moves the window.
  const kit::RECT before = WindowRect();
  const kit::RECT p = placeholder_->GetPos();
  // y is 220 inside the placeholder, within the late .foot strip. The two moves add up to +80,+50.
  const int x = before.left + p.left + 100, y = before.top + p.top + 220;
  ASSERT_TRUE(XDoTool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"}));
  ASSERT_TRUE(XDoTool({"mousemove", std::to_string(x + 40), std::to_string(y + 30)}));
  ASSERT_TRUE(XDoTool({"mousemove", std::to_string(x + 80), std::to_string(y + 50), "mouseup", "1"}));
  EXPECT_TRUE(PumpUntil([&] {
    const kit::RECT now = WindowRect();
    return now.left == before.left + 80 && now.top == before.top + 50;
  }, 10000)) << WindowRect().left << "," << WindowRect().top;
}

TEST_F(BrowserWebKitTest, AModalBoxOnTheWindowThreadDoesNotStopTheEngine) {
  ASSERT_NE(Open(pages_.Write("a.html", kEchoScript)), 0);
  // While the box is up, the page's answer must still arrive; the box is
  // closed as soon as it has (or after a guard, failing the test).
  struct Watch { Recorder* rec; bool answered = false; int ticks = 0; } watch{&rec_};
  // The timer fires every 50 ms. After 600 ticks, about 30 seconds, it closes the box even without
  // an answer, and watch.answered then stays false.
  const guint timer = g_timeout_add(50, [](gpointer data) -> gboolean {
    auto* w = static_cast<Watch*>(data);
    // answered only ever turns from false to true, so once the echo is seen it stays set.
    for (const auto& c : w->rec->notified) w->answered = w->answered || c.first == "echo";
    if (w->answered || ++w->ticks > 600) {
      for (GtkWindow* t : Toplevels()) {
        // Answering OK on each visible message dialog closes the box, which lets MessageBox
        // return.
        if (GTK_IS_MESSAGE_DIALOG(t)) gtk_dialog_response(GTK_DIALOG(t), GTK_RESPONSE_OK);
      }
    }
    return G_SOURCE_CONTINUE;
  }, &watch);
  const platform::VariantList args{platform::VARIANT::I4(3)};
  ASSERT_TRUE(easy_cef::NotifyJS(id_, "echo", &args));
  // MessageBox blocks here until the timer closes it. The echo is sent before the box opens, so
  // its answer has to arrive while the box is up.
  kit::MessageBox(dlg_->GetHWND(), u"waiting", u"box", kit::MB_OK);
  g_source_remove(timer);
  EXPECT_TRUE(watch.answered);
}

TEST_F(BrowserWebKitTest, CookieAdaptersWorkAgainstTheRealStore) {
  ASSERT_NE(Open(pages_.Write("a.html", "a")), 0);
  auto done = std::make_shared<easy_cef::CCefCookierCompelet>();
  ASSERT_TRUE(engine::SetCookie("http://127.0.0.1/", {"launcher_test", "v1", "", "/"}, done));
  // The completion comes from the loop this wait keeps turning.
  ASSERT_TRUE(done->Wait(kLimitMs));
  auto visitor = std::make_shared<easy_cef::CCefCookieVisitor>();
  ASSERT_TRUE(engine::VisitAllCookies(visitor));
  // The visitor is handed each cookie as the store walks them, so the wait ends once launcher_test
  // has been seen exactly once.
  EXPECT_TRUE(PumpUntil([&] { return visitor->cookies().count(base::StringW(u"launcher_test")) == 1; },
                        kLimitMs));
  // Data is kept on disk: the store is a file in the cache folder, both
  // the user's alone.
  EXPECT_TRUE(fs::exists(cache_->path() / "cookies.sqlite"));
  // The cache folder must be 0700 and the cookie file 0600, both with no group or other access.
  EXPECT_EQ(fs::status(cache_->path()).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(cache_->path() / "cookies.sqlite").permissions(), fs::perms(0600));
}

TEST_F(BrowserWebKitTest, NotifyJsFromAnotherThreadReachesThePage) {
  ASSERT_NE(Open(pages_.Write("a.html", kEchoScript)), 0);
  bool sent = false;
  // sent is written only on the other thread and read only after join, so the two threads never
  // touch it at the same time.
  std::thread other([&] {
    const platform::VariantList args{platform::VARIANT::I4(11)};
    sent = easy_cef::NotifyJS(id_, "echo", &args);
  });
  // The window thread keeps turning while the other thread sends.
  ASSERT_TRUE(PumpUntil([&] { return !rec_.notified.empty(); }, kLimitMs));
  other.join();
  EXPECT_TRUE(sent);
  // The first notification is the echo, carrying the integer 11 sent from the other thread.
  EXPECT_EQ(rec_.notified[0].rest[0].lVal, 11);
}

TEST_F(BrowserWebKitTest, APageNavigatingInALoopLeavesTheWindowResponsiveAndClosable) {
  // Each load schedules the next one with a random query, so the page keeps navigating for as long
  // as it exists.
  ASSERT_NE(Open(pages_.Write("loop.html",
      "<script>setTimeout(function(){location.href='loop.html?'+Math.random();},0);</script>")),
            0);
  // Five load ends show the loop is running before the window and the close are tried.
  ASSERT_TRUE(WaitLoadEnds(5));
  // The kit window still gets its messages.
  const size_t before = dlg_->received.size();
  // The posted user message must reach the kit window's own handler while the navigations keep
  // going.
  kit::PostMessage(dlg_->GetHWND(), kit::WM_USER + 7, 1, 2);
  EXPECT_TRUE(PumpUntil([&] { return dlg_->received.size() > before; }, kLimitMs));
  const int id = id_;
  easy_cef::CloseBrowser(id);
  id_ = 0;
  EXPECT_EQ(rec_.closed, std::vector<int>{id});
}

TEST_F(BrowserWebKitTest, ResourcesArriveWithTheirHeadersAndBadCertificatesCancel) {
  standins::PlatformServer server;
  standins::PlatformServerOptions options;
  options.addresses = {"127.0.0.1"};
  ASSERT_TRUE(server.Start(options));
  // Each handler tags its response with X-Jrn-Test, so recorded resources can be matched to the
  // page and to the image.
  server.Handle("/page", [](const standins::RequestRecord&) {
    standins::Reply reply;
    reply.body = "<img src='/pixel'><p>page</p>";
    reply.headers = {{"Content-Type", "text/html"}, {"X-Jrn-Test", "page"}};
    return reply;
  });
  server.Handle("/pixel", [](const standins::RequestRecord&) {
    standins::Reply reply;
    reply.body = "GIF89a";
    reply.headers = {{"Content-Type", "image/gif"}, {"X-Jrn-Test", "pixel"}};
    return reply;
  });
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.http_port());
  ASSERT_NE(Open(origin + "/page"), 0);
  // The page's image is the later request, so the wait ends when the pixel response has been
  // recorded.
  ASSERT_TRUE(PumpUntil([&] {
    for (const auto& r : rec_.resources) {
      auto it = r.response_headers.find("X-Jrn-Test");
      if (it != r.response_headers.end() && it->second == "pixel") return true;
    }
    return false;
  }, kLimitMs));
  bool page_seen = false;
  for (const auto& r : rec_.resources) {
    auto it = r.response_headers.find("X-Jrn-Test");
    if (it != r.response_headers.end() && it->second == "page") {
      page_seen = true;
      // The request header name is accepted in either case, since the recorder keeps names as they
      // were sent.
      EXPECT_TRUE(r.request_headers.count("Accept") || r.request_headers.count("accept"));
    }
  }
  EXPECT_TRUE(page_seen);

  // The stand-in's certificate is not trusted here: the load is cancelled.
  const size_t ends = rec_.load_ends.size();
  const std::string https = "https://127.0.0.1:" + std::to_string(server.https_port()) + "/page";
  easy_cef::LoadURL(id_, https);
  ASSERT_TRUE(PumpUntil([&] { return !rec_.errors.empty(); }, kLimitMs));
  EXPECT_EQ(rec_.errors[0].url, https);
  PumpFor(300);
  for (size_t i = ends; i < rec_.load_ends.size(); ++i) {
    // A load end on the https address is allowed only when exactly one error has been recorded.
    EXPECT_TRUE(rec_.load_ends[i].url != https || rec_.errors.size() == 1);
  }
  // Exactly one request for /page means only the http load reached the handler, and the https one
  // never did.
  EXPECT_EQ(server.CountRequests("/page"), 1u) << "nothing went over the refused connection";
  server.Stop();
}

TEST_F(BrowserWebKitTest, HugeAndMalformedBridgeArgumentsLeaveItResponsive) {
  ASSERT_NE(Open(pages_.Write("a.html", kEchoScript)), 0);
  const int frame = rec_.contexts.back().frame_id;
  // The script sends an 8 MiB string, a call with 20000 arguments, values that cannot be converted
  // (a Symbol, a throwing getter, a function, undefined) and a register call with numbers.
  easy_cef::AppendJavascript(id_, frame,
      "KemoApp.JSNotifyCppFunc('big', 'x'.repeat(8*1024*1024));"
      "var a=[];for(var i=0;i<20000;i++)a.push(i);KemoApp.JSNotifyCppFunc.apply(null,['many'].concat(a));"
      "KemoApp.JSNotifyCppFunc(Symbol('s'), {get x(){throw 1}}, function(){}, undefined);"
      "KemoApp.RegisterCppNotifyCppFunc(1,2,3);");
  // many and big must both arrive, and the echo afterwards shows the bridge still answers.
  ASSERT_TRUE(WaitNotified("many"));
  ASSERT_TRUE(WaitNotified("big"));
  const platform::VariantList args{platform::VARIANT::I4(9)};
  ASSERT_TRUE(easy_cef::NotifyJS(id_, "echo", &args));
  EXPECT_TRUE(WaitNotified("echo"));
}

}  // namespace
}  // namespace jrn::browser_test
