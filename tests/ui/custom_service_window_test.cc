// The customer-service window for real: kit windows, WebKitGTK and the
// bridge under X, the chat fixtures served by the platform's stand-in, and
// a recording stand-in of the user's default browser.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Common/UI/place_holder.h"
#include "Launcher/UI/DlgCustomService.h"
#include "easy_cef/src/jrn_cef.h"
#include "easy_cef/src/main_context.h"
#include "platform/desktop/drop_log_budget.h"
#include "platform/engine/engine_log.h"
#include "platform/desktop/uri_launcher.h"
#include "platform/kit/gif_anim.h"
#include "platform/kit/message_loop.h"
#include "platform/kit/window_ops.h"
#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/kit/kit_test_support.h"
#include "tests/network/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/custom_service_support.h"

using namespace jrn::kit;
using jrn::standins::PlatformServer;
using jrn::standins::RequestRecord;
using jrn::ui_test::RecordedLaunches;
using Report = std::map<std::string, std::string>;

namespace {

constexpr int kWait = 30000;  // hang guard of every wait, not a timing check

struct RecordingOwner : CustomServiceClosedListener {
  int closed = 0;
  void OnCustomServiceClosed() override { ++closed; }
};

// The main window's part: the first browser of the process (the engine
// tells its delegate when every browser is gone) and the owner of the chat.
struct MainStandIn : jrn::easy_cef::BrowserDelegate, jrn::easy_cef::PageDelegate {
  int browser_id = 0;
  std::vector<std::string> calls;
  void OnBrowserCreated(int id) override { browser_id = id; }
  void OnBrowserClosed(int) override {}
  void OnResourceLoadComplete(int, const std::string&, const jrn::easy_cef::HeaderMultimap&,
                              const jrn::easy_cef::HeaderMultimap&) override {}
  void OnJSNotify(int, const std::string& name, const jrn::platform::VariantList&) override {
    calls.push_back(name);
  }
  void OnLoadEnd(int, int, const std::string& url) override { loads.push_back(url); }
  void OnLoadError(int, int, int code, const std::string& text, const std::string& url) override {
    errors.push_back(std::to_string(code) + " " + text + " " + url);
  }
  std::vector<std::string> loads, errors;
};

PlatformServer* g_server = nullptr;
MainStandIn* g_main = nullptr;
TestDlg* g_main_window = nullptr;

std::string Url(const std::string& page, const char* address = "127.0.0.2") {
  return std::string("http://") + address + ":" + std::to_string(g_server->http_port()) + "/" +
         page;
}

// stdout of a command line (test tools only: xdotool, xprop).
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// X windows titled like the chat window that are mapped.
int MappedChatWindows() {
  const std::string ids = Output("xdotool search --onlyvisible --name '^在线客服$' 2>/dev/null");
  int count = 0;
  for (char c : ids) count += c == '\n';
  return count;
}

std::vector<Report> Reports() {
  std::vector<Report> out;
  for (const RequestRecord& r : g_server->Requests())
    if (r.path == "/report") out.push_back(r.params);
  return out;
}

// The latest report that |match| accepts, waiting for one.
std::optional<Report> WaitReport(const std::function<bool(const Report&)>& match,
                                 int limit_ms = kWait) {
  std::optional<Report> found;
  PumpUntil([&] {
    auto reports = Reports();
    for (auto it = reports.rbegin(); it != reports.rend(); ++it) {
      if (match(*it)) {
        found = *it;
        return true;
      }
    }
    return false;
  }, limit_ms);
  return found;
}

bool Has(const Report& r, const std::string& key, const std::string& value) {
  auto it = r.find(key);
  return it != r.end() && it->second == value;
}

// The chat page as the script left it (top frame of chat.html).
std::optional<Report> WaitAdapted(const std::string& search = "") {
  auto found = WaitReport([&](const Report& r) {
    return Has(r, "where", "top") && Has(r, "page", "/chat.html") && Has(r, "search", search) &&
           Has(r, "buttons", "1,1") && Has(r, "close", "hidden") && Has(r, "drag", "1");
  });
  if (!found) {
    for (const RequestRecord& r : g_server->Requests()) ADD_FAILURE() << "request: " << r.target;
  }
  return found;
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};
Rect ParseRect(const std::string& text) {
  Rect r;
  sscanf(text.c_str(), "%d,%d,%d,%d", &r.x, &r.y, &r.w, &r.h);
  return r;
}

// Screen point of a point of the chat page's view (the skin's 1-pixel
// border lies around it).
POINT OnScreen(HWND hwnd, int x, int y) {
  RECT window;
  GetWindowRect(hwnd, &window);
  return POINT{window.left + 1 + x, window.top + 1 + y};
}

bool ClickAt(POINT p) {
  // Away first: a synced move to where the pointer already is never ends.
  return XDoTool({"mousemove", "0", "0"}) &&
         XDoTool({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)}) &&
         XDoTool({"click", "1"});
}

bool ClickElement(HWND hwnd, const std::string& rect_text) {
  const Rect r = ParseRect(rect_text);
  if (r.w <= 0 || r.h <= 0) return false;
  return ClickAt(OnScreen(hwnd, r.x + r.w / 2, r.y + r.h / 2));
}

bool LaunchedContaining(const std::string& part) {
  for (const auto& line : RecordedLaunches())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

constexpr char kMarkerPrefix[] = "http://marker.test/";

// Sends a marker down the launcher's one queue, after whatever the chat
// queued, and waits for the stand-in browser to record it.
bool LaunchMarker(const std::string& name) {
  const std::string marker = kMarkerPrefix + name;
  if (jrn::platform::OpenUriInDefaultBrowser(marker) != jrn::platform::UriOpenResult::kQueued)
    return false;
  return PumpUntil([&] { return LaunchedContaining(marker); }, kWait);
}

// The launches the chat made (the markers left out).
std::vector<std::string> ChatLaunches() {
  std::vector<std::string> out;
  for (const auto& line : RecordedLaunches())
    if (line.rfind(kMarkerPrefix, 0) != 0) out.push_back(line);
  return out;
}

// The chat's log about drops: lines of their own whose reason starts with
// |reason|, and the drops told only by count.
struct DropTally {
  int lines = 0;
  int counted = 0;
};
DropTally CountDrops(const std::string& reason) {
  DropTally tally;
  const std::string prefix = "Open in default browser: ";
  for (const std::string& line : jrn::test::LogCapture::Get().Lines()) {
    const size_t at = line.find(prefix);
    if (at == std::string::npos) continue;
    if (line.find("(dropped: " + reason) != std::string::npos) ++tally.lines;
    if (line.find(" more dropped or refused") != std::string::npos)
      tally.counted += std::atoi(line.c_str() + at + prefix.size());
  }
  return tally;
}

class CustomServiceWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The deployment in force (the system-wide file), read on first use:
    // the platform's own pages are on the alternate address here.
    static jrn::test::TempDir xdg;
    xdg.Write("custom_service_window_test/deployment.ini",
              "[web]\n; blanks and empty entries are dropped\n"
              "chat_link_fragments= 127.0.0.3 , ,search.example,\n");
    setenv("XDG_CONFIG_DIRS", xdg.path().c_str(), 1);
    ASSERT_TRUE(SetUpKit()) << "no display: source scripts/xvfb.sh; ensure_display";
    static const char* argv[] = {"custom_service_window_test"};
    // A cache of this process's own: pages and reports always reach the
    // stand-in.
    static jrn::test::TempDir cache;
    ASSERT_TRUE(
        jrn::easy_cef::MainContext::Get()->ExecuteProcess({1, argv}, false, cache.path(), "", "", ""));
    g_server = new PlatformServer;
    auto options = jrn::standins::StandardServerOptions();
    options.static_dir = JRN_CHAT_FIXTURES;
    ASSERT_TRUE(g_server->Start(options));
    // The alternate address stands for the web client: trusted by the
    // bridge, yet not the chat's own origin.
    jrn::easy_cef::SetBridgeOrigins({Url("", "127.0.0.3")});
    ASSERT_TRUE(jrn::easy_cef::Initialize("", false, ""));
    jrn::test::LogCapture::Get();
    g_server->Handle("/report", [](const RequestRecord&) {
      auto reply = jrn::standins::Reply::Json("{}");
      reply.headers.emplace_back("Cache-Control", "no-store");
      return reply;
    });
    // The demo's chat page, as the demo's stand-in serves it.
    const std::string demo_chat = jrn::test::ReadFileBytes(JRN_DEMO_CHAT_PAGE);
    ASSERT_FALSE(demo_chat.empty());
    g_server->Handle("/demo/chat.html", [demo_chat](const RequestRecord&) {
      jrn::standins::Reply reply;
      reply.body = demo_chat;
      reply.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
      return reply;
    });
    // The fixtures, never from a cache, so every load is seen.
    for (const char* page : {"/chat.html", "/plain.html", "/frames.html", "/hostile.html",
                             "/platform.html", "/blank_target.html", "/open_target.html",
                             "/storm.html"}) {
      const std::string body = jrn::test::ReadFileBytes(std::string(JRN_CHAT_FIXTURES) + page);
      ASSERT_FALSE(body.empty()) << page;
      g_server->Handle(page, [body](const RequestRecord&) {
        jrn::standins::Reply reply;
        reply.body = body;
        reply.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
        reply.headers.emplace_back("Cache-Control", "no-store");
        return reply;
      });
    }
    g_main_window = new TestDlg(u"main.xml", u"CustomServiceTestMain");
    ASSERT_TRUE(g_main_window->Create(nullptr, u"main", 0, 0));
    auto* area = dynamic_cast<PlaceHolder*>(g_main_window->FindControl("webMain"));
    ASSERT_NE(area, nullptr);
    g_main = new MainStandIn;
    jrn::easy_cef::CreateBrowser(area->GetHWND(), 400, 300, Url("platform.html"), g_main,
                                 g_main, false, "", 255, 255, 255, 255);
    // As in the launcher, the main page has loaded before a chat is asked for.
    ASSERT_TRUE(PumpUntil([] { return !g_main->loads.empty(); }, kWait));
  }

  void SetUp() override {
    g_server->ClearRequests();
    jrn::ui_test::ClearRecordedLaunches();
  }

  void TearDown() override {
    // Leaves no chat window behind for the next case.
    if (DlgCustomService* dlg = DlgCustomService::Current()) {
      const HWND hwnd = dlg->GetHWND();
      DlgCustomService::CloseCurrent();
      PumpUntil([&] { return !IsWindow(hwnd); }, kWait);
    }
  }

  // Opens the chat on |page| and waits for its browser's first load end.
  DlgCustomService* Open(const std::string& url) {
    DlgCustomService::OpenCustomService(g_main_window->GetHWND(), url, &owner_);
    DlgCustomService* dlg = DlgCustomService::Current();
    if (!dlg) return nullptr;
    if (!PumpUntil([&] { return dlg->loaded(); }, kWait)) return nullptr;
    return dlg;
  }

  RecordingOwner owner_;
};

TEST_F(CustomServiceWindowTest, LinkFragmentsComeFromTheDeployment) {
  const auto from_file = DlgCustomService::LinkFragments();
  EXPECT_EQ(from_file, (std::vector<std::string>{"127.0.0.3", "search.example"}));
  // An empty fragment would send every address away.
  DlgCustomService::SetLinkFragments({"", "docs.example"});
  EXPECT_EQ(DlgCustomService::LinkFragments(), std::vector<std::string>{"docs.example"});
  DlgCustomService::SetLinkFragments(from_file);
}

TEST_F(CustomServiceWindowTest, OpensWithItsSkinAndShowsTheBrowserAfterTheFirstLoad) {
  // A chat that answers late, so the loading animation can be seen.
  g_server->Handle("/slow_chat.html", [](const RequestRecord&) {
    auto reply = jrn::standins::Reply::WithFault(jrn::standins::Fault::kDelay, 1500);
    reply.body = "<html><body><div id='container'>slow</div></body></html>";
    reply.headers.emplace_back("Content-Type", "text/html");
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
  });
  DlgCustomService::OpenCustomService(g_main_window->GetHWND(), Url("slow_chat.html"), &owner_);
  DlgCustomService* dlg = DlgCustomService::Current();
  ASSERT_NE(dlg, nullptr);
  const HWND hwnd = dlg->GetHWND();
  ASSERT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(dlg->GetWindowClassName(), u"DlgCustomService2020");
  EXPECT_EQ(dlg->url(), Url("slow_chat.html"));
  RECT rect;
  ASSERT_TRUE(GetWindowRect(hwnd, &rect));
  EXPECT_EQ(rect.width(), 842);
  EXPECT_EQ(rect.height(), 612);
  EXPECT_TRUE(dlg->GetExStyle() & WS_EX_TOOLWINDOW);
  EXPECT_FALSE(dlg->GetExStyle() & WS_EX_APPWINDOW);

  auto* loading = dynamic_cast<GifAnim*>(dlg->FindControl("loading"));
  auto* placeholder = dynamic_cast<PlaceHolder*>(dlg->FindControl("webOrder"));
  ASSERT_NE(loading, nullptr);
  ASSERT_NE(placeholder, nullptr);
  // From "windowinit" to the first load end: the animation, no browser.
  ASSERT_TRUE(PumpUntil([&] { return !placeholder->IsVisible(); }, kWait));
  EXPECT_TRUE(loading->IsVisible());
  EXPECT_TRUE(loading->IsPlaying());
  EXPECT_FALSE(dlg->loaded());

  // The window as the desktop sees it: its title, no taskbar button.
  ASSERT_TRUE(PumpUntil([] { return MappedChatWindows() == 1; }, kWait));
  std::string id = Output("xdotool search --onlyvisible --name '^在线客服$' | head -n1");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  const std::string props = Output("xprop -id " + id + " _NET_WM_STATE WM_NAME _NET_WM_NAME");
  EXPECT_NE(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << props;
  EXPECT_NE(props.find("在线客服"), std::string::npos) << props;

  ASSERT_TRUE(PumpUntil([&] { return dlg->loaded(); }, kWait));
  ASSERT_TRUE(PumpUntil([&] { return placeholder->IsVisible() && !loading->IsVisible(); }, kWait));
  EXPECT_FALSE(loading->IsPlaying());
  EXPECT_GT(dlg->browser_id(), 0);
  EXPECT_EQ(g_server->CountRequests("/slow_chat.html"), 1u);
  // The browser was given the whole page area once it showed.
  EXPECT_EQ(placeholder->GetPos().width(), 840);
  EXPECT_EQ(placeholder->GetPos().height(), 610);

  // Asked again with another address: the same window, its address kept.
  DlgCustomService::OpenCustomService(g_main_window->GetHWND(), Url("chat.html"), &owner_);
  EXPECT_EQ(DlgCustomService::Current(), dlg);
  EXPECT_EQ(dlg->url(), Url("slow_chat.html"));
  PumpFor(500);
  EXPECT_EQ(g_server->CountRequests("/chat.html"), 0u);
  EXPECT_EQ(MappedChatWindows(), 1);
}

TEST_F(CustomServiceWindowTest, ScriptAdaptsTheChatAfterEveryLoad) {
  DlgCustomService* dlg = Open(Url("chat.html"));
  ASSERT_NE(dlg, nullptr);
  auto adapted = WaitAdapted();
  ASSERT_TRUE(adapted) << "the chat page never showed the script's work";
  EXPECT_EQ((*adapted)["radius"], "0px");
  // Our − and × sit in the top right corner of the page.
  const Rect min = ParseRect((*adapted)["min"]), close = ParseRect((*adapted)["x"]);
  EXPECT_GT(min.x, 840 - 60 - 1);
  EXPECT_GT(close.x, min.x);
  EXPECT_GE(min.y, 10);

  // A new document of the chat gets one set of buttons again.
  ASSERT_TRUE(ClickElement(dlg->GetHWND(), (*adapted)["stay"]));
  auto again = WaitAdapted("?again=1");
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["radius"], "0px");
  EXPECT_TRUE(RecordedLaunches().empty()) << "a link without an allow-list fragment stays";
}

TEST_F(CustomServiceWindowTest, FramesWithTheChatAreAdaptedOthersAreLeftAlone) {
  DlgCustomService* dlg = Open(Url("frames.html"));
  ASSERT_NE(dlg, nullptr);
  auto framed = WaitReport([](const Report& r) {
    return Has(r, "where", "frame") && Has(r, "page", "/chat.html") && Has(r, "buttons", "1,1") &&
           Has(r, "close", "hidden") && Has(r, "drag", "1");
  });
  EXPECT_TRUE(framed) << "the chat inside a frame was not adapted";
  // The frame without "container", a second after its load.
  auto plain = WaitReport([](const Report& r) {
    return Has(r, "where", "frame") && Has(r, "page", "/plain.html") && Has(r, "ticks", "15");
  });
  ASSERT_TRUE(plain);
  EXPECT_EQ((*plain)["buttons"], "0,0");
  EXPECT_EQ((*plain)["drag"], "0");
  EXPECT_EQ((*plain)["close"], "shown");
}

TEST_F(CustomServiceWindowTest, PageWithoutContainerIsLeftAlone) {
  ASSERT_NE(Open(Url("plain.html")), nullptr);
  auto plain = WaitReport([](const Report& r) {
    return Has(r, "where", "top") && Has(r, "ticks", "15");
  });
  ASSERT_TRUE(plain);
  EXPECT_EQ((*plain)["buttons"], "0,0");
  EXPECT_EQ((*plain)["drag"], "0");
  EXPECT_EQ((*plain)["close"], "shown");
}

TEST_F(CustomServiceWindowTest, MinimiseHidesAndTheNextRequestShowsTheSamePage) {
  DlgCustomService* dlg = Open(Url("chat.html"));
  ASSERT_NE(dlg, nullptr);
  auto adapted = WaitAdapted();
  ASSERT_TRUE(adapted);
  const HWND hwnd = dlg->GetHWND();
  ASSERT_TRUE(ClickElement(hwnd, (*adapted)["min"]));
  ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(hwnd); }, kWait));
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(DlgCustomService::Current(), dlg);

  DlgCustomService::OpenCustomService(g_main_window->GetHWND(), Url("chat.html?other=1"), &owner_);
  EXPECT_EQ(DlgCustomService::Current(), dlg);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(dlg->url(), Url("chat.html"));
  PumpFor(1000);
  // The page was kept, not loaded again.
  EXPECT_EQ(g_server->CountRequests("/chat.html"), 1u);
  EXPECT_EQ(owner_.closed, 0) << "hiding is not closing";
}

// A provider that sends the chat on to an origin the bridge trusts nowhere
// (a login, a regional host): our − and × in it still hide and close the
// window.
TEST_F(CustomServiceWindowTest, AChatRedirectedToAnotherOriginStillHidesAndCloses) {
  const std::string target = Url("chat.html", jrn::standins::kDnsAddress);
  g_server->Handle("/moved.html", [target](const RequestRecord&) {
    jrn::standins::Reply reply;
    reply.status = 302;
    reply.headers.emplace_back("Location", target);
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
  });
  DlgCustomService* dlg = Open(Url("moved.html"));
  ASSERT_NE(dlg, nullptr);
  auto adapted = WaitAdapted();
  ASSERT_TRUE(adapted);
  const HWND hwnd = dlg->GetHWND();
  ASSERT_TRUE(ClickElement(hwnd, (*adapted)["min"]));
  ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(hwnd); }, kWait));
  EXPECT_EQ(owner_.closed, 0);

  DlgCustomService::OpenCustomService(g_main_window->GetHWND(), Url("moved.html"), &owner_);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(hwnd); }, kWait));
  ASSERT_TRUE(ClickElement(hwnd, (*adapted)["x"]));
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }, kWait));
  EXPECT_EQ(DlgCustomService::Current(), nullptr);
  EXPECT_EQ(owner_.closed, 1);
}

// The chat answers its own page only: a frame of another origin (one the
// bridge trusts elsewhere) asking to close it is refused.
TEST_F(CustomServiceWindowTest, AnotherOriginsFrameCannotCloseTheChat) {
  std::mutex lock;
  std::vector<std::string> lines;
  jrn::engine::SetEngineLogForwarder([&](const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    lines.push_back(line);
  });
  auto refused = [&] {
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& line : lines) {
      if (line.find("bridge call refused by the window: origin=" + Url("", "127.0.0.3").substr(
              0, Url("", "127.0.0.3").size() - 1)) != std::string::npos &&
          line.find("name=close_page") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  DlgCustomService* dlg = Open(Url("foreign.html"));
  ASSERT_NE(dlg, nullptr);
  const HWND hwnd = dlg->GetHWND();
  // The frame's request is refused; the page's own minimise comes after it.
  EXPECT_TRUE(PumpUntil(refused, kWait));
  EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(hwnd); }, kWait));
  jrn::engine::SetEngineLogForwarder(nullptr);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(DlgCustomService::Current(), dlg);
  EXPECT_EQ(owner_.closed, 0);
}

TEST_F(CustomServiceWindowTest, CloseButtonClosesBrowserAndWindowAndTellsTheOwnerOnce) {
  DlgCustomService* dlg = Open(Url("chat.html"));
  ASSERT_NE(dlg, nullptr);
  auto adapted = WaitAdapted();
  ASSERT_TRUE(adapted);
  const HWND hwnd = dlg->GetHWND();
  ASSERT_TRUE(ClickElement(hwnd, (*adapted)["x"]));
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }, kWait));
  EXPECT_EQ(DlgCustomService::Current(), nullptr);
  EXPECT_EQ(owner_.closed, 1);
  EXPECT_EQ(MappedChatWindows(), 0);

  // The next request makes a fresh window with the address given then.
  DlgCustomService* fresh = Open(Url("chat.html?second=1"));
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh->GetHWND(), hwnd);
  EXPECT_EQ(fresh->url(), Url("chat.html?second=1"));
  EXPECT_TRUE(WaitAdapted("?second=1"));
}

// The demo's own chat page has what the script needs: it hides the page's
// close button, the banner drags the window and our × closes it.
TEST_F(CustomServiceWindowTest, AltF4ClosesBrowserAndWindowAndTellsTheOwner) {
  DlgCustomService* dlg = Open(Url("chat.html"));
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(WaitAdapted());
  const HWND hwnd = dlg->GetHWND();
  // Alt+F4 pressed in the page: the window's system close.
  const POINT inside = OnScreen(hwnd, 400, 300);
  ASSERT_TRUE(ClickAt(inside));
  ASSERT_TRUE(XDoTool({"key", "alt+F4"}));
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }, kWait));
  EXPECT_EQ(DlgCustomService::Current(), nullptr);
  EXPECT_EQ(owner_.closed, 1);
}

TEST_F(CustomServiceWindowTest, DemoChatPageIsAdapted) {
  DlgCustomService* dlg = Open(Url("demo/chat.html"));
  ASSERT_NE(dlg, nullptr);
  const HWND hwnd = dlg->GetHWND();
  // Under the page's red close button (right 12, top 16, 32 x 32), below
  // our ×: the blue banner once the script has hidden it.
  const POINT under_close = OnScreen(hwnd, 840 - 12 - 16, 44);
  EXPECT_TRUE(PumpUntil([&] {
    return ScreenPixel(under_close.x, under_close.y) == 0x1677FF;
  }, kWait)) << std::hex << ScreenPixel(under_close.x, under_close.y);
  PumpFor(1000);  // past the page's own 800 ms
  EXPECT_EQ(ScreenPixel(under_close.x, under_close.y), 0x1677FFu);

  RECT before, after;
  ASSERT_TRUE(GetWindowRect(hwnd, &before));
  const POINT start = OnScreen(hwnd, 300, 32);
  ASSERT_TRUE(XDoTool({"mousemove", "--sync", std::to_string(start.x), std::to_string(start.y)}));
  ASSERT_TRUE(XDoTool({"mousedown", "1"}));
  for (int step = 1; step <= 5; ++step) {
    ASSERT_TRUE(XDoTool({"mousemove", "--sync", std::to_string(start.x - 10 * step),
                         std::to_string(start.y + 8 * step)}));
  }
  ASSERT_TRUE(XDoTool({"mouseup", "1"}));
  EXPECT_TRUE(PumpUntil([&] {
    GetWindowRect(hwnd, &after);
    return after.left == before.left - 50 && after.top == before.top + 40;
  }, kWait));

  // Our × (16 x 19 at 808, 11 of the page).
  ASSERT_TRUE(ClickAt(OnScreen(hwnd, 816, 20)));
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }, kWait));
  EXPECT_EQ(owner_.closed, 1);
}

TEST_F(CustomServiceWindowTest, DraggingTheBannerMovesTheWindow) {
  DlgCustomService* dlg = Open(Url("chat.html"));
  ASSERT_NE(dlg, nullptr);
  auto adapted = WaitAdapted();
  ASSERT_TRUE(adapted);
  const HWND hwnd = dlg->GetHWND();
  const Rect banner = ParseRect((*adapted)["banner"]);
  ASSERT_GT(banner.w, 200);
  RECT before;
  ASSERT_TRUE(GetWindowRect(hwnd, &before));
  // Away from our buttons and the hidden close button.
  const POINT start = OnScreen(hwnd, banner.x + banner.w / 2, banner.y + banner.h / 2);
  ASSERT_TRUE(XDoTool({"mousemove", "--sync", std::to_string(start.x), std::to_string(start.y)}));
  ASSERT_TRUE(XDoTool({"mousedown", "1"}));
  for (int step = 1; step <= 10; ++step) {
    ASSERT_TRUE(XDoTool({"mousemove", "--sync", std::to_string(start.x - 8 * step),
                         std::to_string(start.y + 6 * step)}));
  }
  ASSERT_TRUE(XDoTool({"mouseup", "1"}));
  RECT after;
  const bool moved = PumpUntil([&] {
    GetWindowRect(hwnd, &after);
    return after.left == before.left - 80 && after.top == before.top + 60;
  }, kWait);
  EXPECT_TRUE(moved) << "window at " << after.left << "," << after.top << " was at "
                     << before.left << "," << before.top;
  EXPECT_EQ(after.width(), 842);
}

TEST_F(CustomServiceWindowTest, PlatformLinksGoBackAndOpenInTheDefaultBrowser) {
  auto& log = jrn::test::LogCapture::Get();
  log.Clear();
  DlgCustomService* dlg = Open(Url("chat.html"));
  ASSERT_NE(dlg, nullptr);
  auto adapted = WaitAdapted();
  ASSERT_TRUE(adapted);
  ASSERT_TRUE(ClickElement(dlg->GetHWND(), (*adapted)["platform"]));
  const std::string platform = Url("platform.html", "127.0.0.3");
  ASSERT_TRUE(PumpUntil([&] { return LaunchedContaining(platform); }, kWait));
  // The chat went back to its own page.
  ASSERT_TRUE(PumpUntil([] { return g_server->CountRequests("/chat.html") >= 2; }, kWait));
  auto again = WaitAdapted();
  EXPECT_TRUE(again);
  EXPECT_EQ(RecordedLaunches(), std::vector<std::string>{platform});
  EXPECT_EQ(DlgCustomService::Current(), dlg);

  // The same link again at once: the chat goes back, the browser is not
  // started a second time.
  ASSERT_TRUE(again);
  ASSERT_TRUE(ClickElement(dlg->GetHWND(), (*again)["platform"]));
  ASSERT_TRUE(PumpUntil([&] { return log.Contains(platform + " (dropped: same address again)"); },
                        kWait));
  ASSERT_TRUE(PumpUntil([] { return g_server->CountRequests("/chat.html") >= 3; }, kWait));
  ASSERT_TRUE(LaunchMarker("platform"));
  EXPECT_EQ(ChatLaunches(), std::vector<std::string>{platform});
}

TEST_F(CustomServiceWindowTest, AllowListAddressesThePageReachesOnItsOwnOpenNothing) {
  jrn::test::LogCapture::Get().Clear();
  DlgCustomService* dlg = Open(Url("hostile.html?mode=sneak"));
  ASSERT_NE(dlg, nullptr);
  // The chat brought its page back from the platform page it went to, and
  // then from the allow-listed address it pushed.
  ASSERT_TRUE(WaitReport([](const Report& r) { return Has(r, "mode", "sneak") && Has(r, "back", "1"); }));
  ASSERT_TRUE(WaitReport([](const Report& r) { return Has(r, "popped", "1"); }));
  ASSERT_TRUE(LaunchMarker("sneak"));
  EXPECT_EQ(ChatLaunches(), std::vector<std::string>{});
  EXPECT_EQ(CountDrops("no user gesture").lines, 2);
  EXPECT_EQ(DlgCustomService::Current(), dlg);
}

TEST_F(CustomServiceWindowTest, AStormAfterOneClickLaunchesNoMoreThanTheBurst) {
  jrn::test::LogCapture::Get().Clear();
  DlgCustomService* dlg = Open(Url("storm.html"));
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(WaitReport([](const Report& r) { return Has(r, "ready", "1"); }));
  // The page's button (200 x 80 at 100, 100): forty window.open calls. The
  // click waits until the page has seen the pointer over it.
  const POINT button = OnScreen(dlg->GetHWND(), 200, 140);
  ASSERT_TRUE(XDoTool({"mousemove", "0", "0"}));
  ASSERT_TRUE(XDoTool({"mousemove", "--sync", std::to_string(button.x), std::to_string(button.y)}));
  ASSERT_TRUE(WaitReport([](const Report& r) { return Has(r, "hover", "1"); }));
  ASSERT_TRUE(XDoTool({"click", "1"}));
  ASSERT_TRUE(WaitReport([](const Report& r) { return Has(r, "stormed", "1"); }));
  ASSERT_TRUE(LaunchMarker("storm"));
  const auto launches = ChatLaunches();
  EXPECT_GE(launches.size(), 1u) << "the click's own window";
  EXPECT_LE(launches.size(), static_cast<size_t>(jrn::platform::UriLaunchGate::kBurst));
  for (const auto& line : launches)
    EXPECT_EQ(line.rfind(Url("storm_target.html?n="), 0), 0u) << line;
  EXPECT_EQ(g_server->CountRequests("/storm_target.html"), 0u);

  const HWND hwnd = dlg->GetHWND();
  DlgCustomService::CloseCurrent();
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }, kWait));
  // Every drop is in the log; no more lines of their own than the budget.
  const DropTally drops = CountDrops("");
  EXPECT_EQ(drops.lines + drops.counted, 40 - static_cast<int>(launches.size()));
  EXPECT_LE(drops.lines, jrn::platform::DropLogBudget::kLinesPerSecond);
}

TEST_F(CustomServiceWindowTest, PopupsOpenInTheDefaultBrowserAndNothingLoadsInTheChat) {
  DlgCustomService* dlg = Open(Url("chat.html"));
  ASSERT_NE(dlg, nullptr);
  auto adapted = WaitAdapted();
  ASSERT_TRUE(adapted);
  ASSERT_TRUE(ClickElement(dlg->GetHWND(), (*adapted)["blank"]));
  ASSERT_TRUE(PumpUntil([] { return LaunchedContaining("/blank_target.html"); }, kWait));
  ASSERT_TRUE(ClickElement(dlg->GetHWND(), (*adapted)["open"]));
  ASSERT_TRUE(PumpUntil([] { return LaunchedContaining("/open_target.html"); }, kWait));
  PumpFor(500);
  EXPECT_EQ(RecordedLaunches(),
            (std::vector<std::string>{Url("blank_target.html"), Url("open_target.html")}));
  EXPECT_EQ(g_server->CountRequests("/blank_target.html"), 0u);
  EXPECT_EQ(g_server->CountRequests("/open_target.html"), 0u);
  EXPECT_EQ(g_server->CountRequests("/chat.html"), 1u);
  EXPECT_EQ(MappedChatWindows(), 1);
}

TEST_F(CustomServiceWindowTest, OtherBusinessNamesFromTheChatDoNothing) {
  DlgCustomService* dlg = Open(Url("hostile.html?mode=names"));
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(WaitReport([](const Report& r) { return Has(r, "alive", "1"); }));
  PumpFor(300);
  EXPECT_EQ(DlgCustomService::Current(), dlg);
  EXPECT_TRUE(IsWindowVisible(dlg->GetHWND()));
  EXPECT_EQ(owner_.closed, 0);
  EXPECT_EQ(MappedChatWindows(), 1);
  EXPECT_TRUE(g_main->calls.empty()) << "a chat call reached the main window's delegate";
}

TEST_F(CustomServiceWindowTest, HostileChatPagesLeaveTheLauncherResponsive) {
  auto& log = jrn::test::LogCapture::Get();
  for (const std::string mode : {"popups", "schemes", "churn"}) {
    SCOPED_TRACE(mode);
    g_server->ClearRequests();
    jrn::ui_test::ClearRecordedLaunches();
    log.Clear();
    DlgCustomService* dlg = Open(Url("hostile.html?mode=" + mode));
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(WaitReport([&](const Report& r) {
      return Has(r, "mode", mode) && Has(r, "alive", "1");
    }));
    PumpFor(800);
    // The window thread still handles its messages.
    auto* loading = dynamic_cast<GifAnim*>(dlg->FindControl("loading"));
    ASSERT_NE(loading, nullptr);
    ASSERT_TRUE(PostMessage(dlg->GetHWND(), DlgCustomService::WM_LOADING_DONE, 1, 0));
    EXPECT_TRUE(PumpUntil([&] { return loading->IsVisible() && loading->IsPlaying(); }, kWait));
    ASSERT_TRUE(PostMessage(dlg->GetHWND(), DlgCustomService::WM_LOADING_DONE, 0, 0));
    EXPECT_TRUE(PumpUntil([&] { return !loading->IsVisible(); }, kWait));
    EXPECT_EQ(DlgCustomService::Current(), dlg);
    EXPECT_LE(MappedChatWindows(), 1);
    for (const auto& line : RecordedLaunches())
      EXPECT_EQ(line.rfind("http://", 0), 0u) << line;
    if (mode == "popups") {
      // No click behind any of them: nothing reaches the desktop.
      ASSERT_TRUE(LaunchMarker("popups"));
      EXPECT_EQ(ChatLaunches(), std::vector<std::string>{});
      EXPECT_EQ(g_server->CountRequests("/open_target.html"), 0u);
    }
    if (mode == "schemes") {
      for (const char* refused : {"file:///etc/passwd (refused", "javascript:alert(1) (refused",
                                  "myapp://run?x=1 (refused", "data:text/html,<b>x</b> (refused"})
        EXPECT_EQ(log.Count(refused), 1u) << refused;
    }
    const HWND hwnd = dlg->GetHWND();
    DlgCustomService::CloseCurrent();
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }, kWait));
    if (mode == "popups") {
      // Every drop is in the log, most of them by count only.
      const DropTally drops = CountDrops("no user gesture");
      EXPECT_EQ(drops.lines + drops.counted, 400);
      EXPECT_LT(drops.lines, 100);
    }
  }
  EXPECT_EQ(owner_.closed, 0);
}

TEST_F(CustomServiceWindowTest, ThousandClosesCloseOnceAndTellTheOwnerOnce) {
  for (const std::string mode : {"close", "minclose"}) {
    SCOPED_TRACE(mode);
    owner_.closed = 0;
    DlgCustomService::OpenCustomService(g_main_window->GetHWND(), Url("hostile.html?mode=" + mode), &owner_);
    DlgCustomService* dlg = DlgCustomService::Current();
    ASSERT_NE(dlg, nullptr);
    const HWND hwnd = dlg->GetHWND();
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }, kWait));
    PumpFor(500);
    EXPECT_EQ(DlgCustomService::Current(), nullptr);
    EXPECT_EQ(owner_.closed, 1);
    EXPECT_EQ(MappedChatWindows(), 0);
  }
}

TEST_F(CustomServiceWindowTest, LauncherExitClosesTheChatWithoutTellingTheOwner) {
  DlgCustomService* dlg = Open(Url("chat.html"));
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(WaitAdapted());
  const HWND hwnd = dlg->GetHWND();
  DlgCustomService::CloseCurrent();
  EXPECT_FALSE(IsWindowVisible(hwnd)) << "hidden at once";
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }, kWait));
  EXPECT_EQ(DlgCustomService::Current(), nullptr);
  EXPECT_EQ(owner_.closed, 0);
}

TEST_F(CustomServiceWindowTest, CloseWhileTheBrowserIsBeingMadeStillClosesIt) {
  DlgCustomService::OpenCustomService(g_main_window->GetHWND(), Url("chat.html"), &owner_);
  DlgCustomService* dlg = DlgCustomService::Current();
  ASSERT_NE(dlg, nullptr);
  const HWND hwnd = dlg->GetHWND();
  // Before "windowinit" and before the engine answers.
  DlgCustomService::CloseCurrent();
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }, kWait));
  EXPECT_EQ(DlgCustomService::Current(), nullptr) << "the next request makes a new window";
  PumpFor(1500);  // anything the engine still had to say arrives to a live object
  EXPECT_EQ(MappedChatWindows(), 0);
}

}  // namespace
