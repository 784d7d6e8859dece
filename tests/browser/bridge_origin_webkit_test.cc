// Who may use the page-script bridge, for real: pages of the stand-in under
// several host names, loaded through the launcher's proxy into a WebKit
// browser made by the facade. Frames of trusted origins reach the page
// delegate and get replies; a stranger's frame, a page the view was
// navigated to, a trusted frame inside a stranger's page and plain http
// where only https is trusted are refused with a log line, and a
// stranger's registration never takes a name from the page.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Utils/Deployment.h"
#include "base/url_encode.h"
#include "platform/engine/engine_log.h"
#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "platform/kit/window_ops.h"
#include "tests/browser/engine_window_fixture.h"
#include "tests/kit/kit_test_support.h"

namespace jrn::browser_test {
namespace {

constexpr int kLimitMs = 30000;

// dom: set document.domain to this first.
// tag: names this frame's calls ("hello_<tag>", "pong_<tag>").
// as: the name it registers (default "ping_<tag>").
// after: register only once a child frame said it registered, then say
//        "ready_<tag>" (a stranger's frame gets there first).
// tell: after registering, tell the parent frame.
// frame: an address to load in an iframe (full: covering the page).
// go: navigate the frame there. top: navigate the top frame there.
// clicktop: navigate the top frame there on a click.
// callparent, evalparent: call the parent's KemoApp with that name,
//   directly or through the parent's eval.
// callchild: once the iframe says it registered, call its KemoApp with
//   that name.
constexpr char kPage[] = R"page(<!doctype html><body><script>
var q = new URLSearchParams(location.search);
var tag = q.get('tag');
if (q.get('dom')) document.domain = q.get('dom');
function reg(name) {
  KemoApp.RegisterCppNotifyCppFunc(name, function(x) { KemoApp.JSNotifyCppFunc('pong_' + tag, x); });
}
if (q.get('after')) {
  window.addEventListener('message', function(e) {
    if (e.data !== 'registered') return;
    reg(q.get('after'));
    KemoApp.JSNotifyCppFunc('ready_' + tag);
  });
} else {
  reg(q.get('as') || 'ping_' + tag);
  if (q.get('tell')) parent.postMessage('registered', '*');
}
KemoApp.JSNotifyCppFunc('hello_' + tag);
if (q.get('callchild')) {
  window.addEventListener('message', function(e) {
    if (e.data !== 'registered') return;
    try { frames[0].KemoApp.JSNotifyCppFunc(q.get('callchild')); }
    catch (x) { KemoApp.JSNotifyCppFunc('denied_' + tag, String(x)); }
  });
}
if (q.get('frame')) {
  var f = document.createElement('iframe');
  f.src = q.get('frame');
  if (q.get('full')) f.style = 'position:fixed;left:0;top:0;width:100%;height:100%;border:0';
  document.body.appendChild(f);
}
try {
  if (q.get('callparent')) parent.KemoApp.JSNotifyCppFunc(q.get('callparent'));
  if (q.get('evalparent')) parent.eval("KemoApp.JSNotifyCppFunc('" + q.get('evalparent') + "')");
} catch (x) { KemoApp.JSNotifyCppFunc('denied_' + tag, String(x)); }
if (q.get('clicktop')) {
  document.addEventListener('click', function() { top.location.href = q.get('clicktop'); });
  KemoApp.JSNotifyCppFunc('armed_' + tag);
}
if (q.get('top')) top.location.href = q.get('top');
if (q.get('go')) location.href = q.get('go');
</script></body>)page";

class BridgeOriginWebKitTest : public EngineWindowTest<BridgeOriginWebKitTest> {
 public:
  static constexpr char kProgram[] = "bridge_origin_webkit_test";
  static constexpr char16_t kWindowClass[] = u"BridgeOriginTestDlg";

  static bool PrepareEngine() {
    server_ = new standins::PlatformServer();
    if (!server_->Start(standins::StandardServerOptions())) return false;
    server_->Handle("/o", [](const standins::RequestRecord&) {
      standins::Reply reply;
      reply.body = kPage;
      reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
      return reply;
    });
    server_->Handle("/r", [](const standins::RequestRecord& request) {
      standins::Reply reply;
      reply.status = 302;
      auto to = request.params.find("to");
      reply.headers = {{"Location", to == request.params.end() ? "/" : to->second}};
      return reply;
    });
    Deployment deployment = standins::DeploymentFor(*server_);
    for (const char* host : {"web.platform.test", "www.platform.test", "other.platform.test"}) {
      deployment.host_addresses[host] = standins::kApiAddress;
    }
    SetDeployment(deployment);
    return true;
  }
  // The web client's origin over https and, as in test mode, plain http
  // (the only trusted tops); www only over https and only as a frame;
  // other.platform.test not at all.
  static std::vector<std::string> BridgeOrigins() {
    return {Https("web"), Http("web"), Https("www")};
  }
  static std::vector<std::string> BridgeTopOrigins() { return {Https("web"), Http("web")}; }
  static void TearDownTestSuite() {
    EngineWindowTest<BridgeOriginWebKitTest>::TearDownTestSuite();
    delete server_;
    server_ = nullptr;
    SetDeployment(Deployment());
  }

 protected:
  void SetUp() override {
    EngineWindowTest<BridgeOriginWebKitTest>::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The library's refusals, and the renderers' forwarded to this file.
    log_path_ = cache_->path() / ("bridge-" + std::to_string(++runs_) + ".log");
    engine::InitEngineLog(log_path_.string(), engine::LOGSEVERITY_ERROR);
  }
  void TearDown() override {
    if (id_) easy_cef::CloseBrowser(id_);
    if (dlg_ && dlg_->GetHWND()) kit::DestroyWindow(dlg_->GetHWND());
    PumpFor(100);
    engine::InitEngineLog("", engine::LOGSEVERITY_DISABLE);
  }

  static std::string Https(const std::string& name) {
    return "https://" + name + ".platform.test:" + std::to_string(server_->https_port());
  }
  static std::string Http(const std::string& name) {
    return "http://" + name + ".platform.test:" + std::to_string(server_->http_port());
  }
  static std::string Page(const std::string& origin, const std::string& query) {
    return origin + "/o?" + query;
  }
  static std::string Enc(const std::string& text) { return base::UrlEncode(text); }

  void OpenBrowser() {
    const kit::RECT r = placeholder_->GetPos();
    easy_cef::CreateBrowser(placeholder_->GetHWND(), r.width(), r.height(),
                            Page(Https("web"), "tag=start"), &rec_, &rec_, false, "", 255, 255,
                            255, 255);
    ASSERT_TRUE(PumpUntil([&] { return !rec_.created.empty(); }, kLimitMs));
    id_ = rec_.created[0];
    ASSERT_TRUE(WaitNotified("hello_start"));
  }
  const Recorder::Notified* Find(const std::string& first) {
    for (const auto& n : rec_.notified) {
      if (n.first == first) return &n;
    }
    return nullptr;
  }
  bool WaitNotified(const std::string& first) {
    return PumpUntil([&] { return Find(first) != nullptr; }, kLimitMs);
  }
  std::string Log() {
    std::ifstream in(log_path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A refusal line of |what| ("call" or "registration") naming |name|.
  bool HasRefusal(const std::string& what, const std::string& name) {
    std::istringstream log(Log());
    const std::string head = "bridge " + what + " refused: ";
    for (std::string line; std::getline(log, line);) {
      if (line.find(head) == std::string::npos) continue;
      std::istringstream words(line);
      for (std::string word; words >> word;) {
        if (word == "name=" + name) return true;
      }
    }
    return false;
  }
  bool WaitRefused(const std::string& what, const std::string& name) {
    return PumpUntil([&] { return HasRefusal(what, name); }, kLimitMs);
  }
  // A "top navigation refused" line whose target holds |piece|.
  bool HasTopRefusal(const std::string& piece) {
    std::istringstream log(Log());
    for (std::string line; std::getline(log, line);) {
      const size_t at = line.find("top navigation refused: target=");
      if (at != std::string::npos && line.find(piece, at) != std::string::npos) return true;
    }
    return false;
  }
  // The page that registered "ping_<tag>" still answers: it is the top.
  bool StillAnswers(const std::string& tag) {
    const platform::VariantList args{platform::VARIANT::I4(1)};
    return easy_cef::NotifyJS(id_, "ping_" + tag, &args) && WaitNotified("pong_" + tag);
  }
  // A real click in the middle of the browser (a user's gesture).
  bool ClickBrowser() {
    kit::RECT r{};
    if (!kit::GetWindowRect(placeholder_->GetHWND(), &r)) return false;
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    return XDoTool({"mousemove", "0", "0"}) &&
           XDoTool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}) &&
           XDoTool({"click", "1"});
  }

  static inline standins::PlatformServer* server_ = nullptr;
  static inline int runs_ = 0;
  std::filesystem::path log_path_;
  Recorder rec_;
  int id_ = 0;
};

TEST_F(BridgeOriginWebKitTest, OnlyTrustedFramesReachTheLauncher) {
  OpenBrowser();
  struct Case {
    const char* what;
    std::string url;
    std::vector<std::string> delivered;  // "hello_<tag>" calls that arrive
    std::vector<std::string> refused;    // "hello_<tag>" calls refused
  };
  const std::string web = Https("web");
  const std::string other = Https("other");
  const Case cases[] = {
      {"main frame of the web client", Page(web, "tag=a"), {"hello_a"}, {}},
      {"same-origin iframe", Page(web, "tag=b&frame=" + Enc(Page(web, "tag=b1"))),
       {"hello_b", "hello_b1"}, {}},
      {"another origin's iframe", Page(web, "tag=c&frame=" + Enc(Page(other, "tag=c1"))),
       {"hello_c"}, {"hello_c1"}},
      {"navigated to another host", Page(web, "tag=d&go=" + Enc(Page(other, "tag=d1"))),
       {"hello_d"}, {"hello_d1"}},
      {"a trusted frame in a stranger's page",
       Page(web, "tag=e&go=" + Enc(Page(other, "tag=e1&frame=" + Enc(Page(web, "tag=e2"))))),
       {"hello_e"}, {"hello_e1", "hello_e2"}},
      {"plain http where it is trusted (test mode)", Page(Http("web"), "tag=f"), {"hello_f"}, {}},
      {"plain http where only https is trusted", Page(Http("www"), "tag=g"), {}, {"hello_g"}},
      {"an API host's page as the top", Page(Https("www"), "tag=h"), {}, {"hello_h"}},
      {"an API host's frame in the web client's page",
       Page(web, "tag=i&frame=" + Enc(Page(Https("www"), "tag=i1"))), {"hello_i", "hello_i1"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    easy_cef::LoadURL(id_, c.url);
    for (const std::string& name : c.delivered) ASSERT_TRUE(WaitNotified(name)) << name;
    for (const std::string& name : c.refused) {
      ASSERT_TRUE(WaitRefused("call", name)) << name;
      EXPECT_EQ(Find(name), nullptr) << name;
    }
  }
  // Who called: the main frame and the iframe, by their origins.
  ASSERT_NE(Find("hello_b1"), nullptr);
  bool saw_iframe = false, saw_main = false;
  for (const auto& caller : rec_.callers) {
    EXPECT_TRUE(caller.origin == Https("web") || caller.origin == Http("web") ||
                caller.origin == Https("www"))
        << caller.origin;
    (caller.main_frame ? saw_main : saw_iframe) = true;
  }
  EXPECT_TRUE(saw_main);
  EXPECT_TRUE(saw_iframe);
}

TEST_F(BridgeOriginWebKitTest, RepliesGoToThePageNeverToAStrangersRegistration) {
  OpenBrowser();
  // The stranger's iframe registers "ping" first; the page registers it only
  // once the iframe has said so.
  easy_cef::LoadURL(id_, Page(Https("web"), "tag=main&after=ping&frame=" +
                                                Enc(Page(Https("other"), "tag=ads&as=ping&tell=1"))));
  ASSERT_TRUE(WaitRefused("registration", "ping"));
  ASSERT_TRUE(WaitNotified("ready_main"));
  const platform::VariantList args{platform::VARIANT::I4(7)};
  ASSERT_TRUE(easy_cef::NotifyJS(id_, "ping", &args));
  ASSERT_TRUE(WaitNotified("pong_main"));
  ASSERT_EQ(Find("pong_main")->rest.size(), 1u);
  EXPECT_EQ(Find("pong_main")->rest[0].lVal, 7);
  // Had the stranger's callback run, its answer would be refused and
  // logged before the page's answer to a second reply.
  ASSERT_TRUE(easy_cef::NotifyJS(id_, "ping", &args));
  ASSERT_TRUE(PumpUntil(
      [&] {
        size_t pongs = 0;
        for (const auto& n : rec_.notified) pongs += n.first == "pong_main";
        return pongs == 2;
      },
      kLimitMs));
  EXPECT_FALSE(HasRefusal("call", "pong_ads"));
  EXPECT_EQ(Find("pong_ads"), nullptr);
}

// The top frame leaves the web client's origin only when the web client's
// own document asks, or with a click in the frame that asks; a stranger's
// iframe on its own is refused (one log line) and the web client stays.
TEST_F(BridgeOriginWebKitTest, StrangersCannotSteerTheTopFrame) {
  OpenBrowser();
  const std::string web = Https("web");
  const std::string other = Https("other");
  auto via_redirect = [&](const std::string& to) { return web + "/r?to=" + Enc(to); };
  struct Case {
    const char* what;
    std::string tag;
    std::string url;
    bool click;
    bool lands;  // the stranger's page "<tag>x" becomes the top
  };
  const Case cases[] = {
      {"a stranger's iframe on its own", "n1",
       Page(web, "tag=n1&frame=" + Enc(Page(other, "tag=n1s&top=" + Enc(Page(other, "tag=n1x"))))),
       false, false},
      {"a stranger's iframe through the web client's redirect", "n2",
       Page(web, "tag=n2&frame=" +
                     Enc(Page(other, "tag=n2s&top=" + Enc(via_redirect(Page(other, "tag=n2x")))))),
       false, false},
      {"a stranger's iframe after the user clicked in it", "n3",
       Page(web, "tag=n3&full=1&frame=" +
                     Enc(Page(other, "tag=n3s&clicktop=" + Enc(Page(other, "tag=n3x"))))),
       true, true},
      {"the web client's main frame", "n4", Page(web, "tag=n4&go=" + Enc(Page(other, "tag=n4x"))),
       false, true},
      {"the web client's own iframe", "n5",
       Page(web, "tag=n5&frame=" + Enc(Page(web, "tag=n5f&top=" + Enc(Page(other, "tag=n5x"))))),
       false, true},
      {"the web client's main frame through a redirect", "n6",
       Page(web, "tag=n6&go=" + Enc(via_redirect(Page(other, "tag=n6x")))), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    easy_cef::LoadURL(id_, c.url);
    if (c.click) {
      ASSERT_TRUE(WaitRefused("call", "armed_" + c.tag + "s"));
      ASSERT_TRUE(ClickBrowser());
    }
    const std::string landed = "tag=" + c.tag + "x";
    if (c.lands) {
      // The stranger's page runs as the top: its call is refused by origin.
      ASSERT_TRUE(WaitRefused("call", "hello_" + c.tag + "x"));
      EXPECT_FALSE(HasTopRefusal(landed));
      continue;
    }
    ASSERT_TRUE(PumpUntil([&] { return HasTopRefusal(landed); }, kLimitMs));
    EXPECT_TRUE(StillAnswers(c.tag)) << "the web client's page is still the top";
    EXPECT_FALSE(HasRefusal("call", "hello_" + c.tag + "x")) << "the stranger's page never ran";
  }
}

// document.domain: a document that set it is not trusted, whichever side
// calls. A stranger's sibling reaching into the web client's page (its
// KemoApp, its eval) is refused, and so is the web client reaching into a
// trusted frame that set it, and the document's own calls.
TEST_F(BridgeOriginWebKitTest, DocumentsThatSetDocumentDomainAreNotTrusted) {
  OpenBrowser();
  const std::string web = Https("web");
  const std::string dom = "dom=platform.test&";
  struct Case {
    const char* what;
    std::string url;
    std::vector<std::string> refused;  // refused by name, never delivered
  };
  const Case cases[] = {
      {"the web client's own call after setting it", Page(web, dom + "tag=d1"), {"hello_d1"}},
      {"a stranger's sibling calling the parent's KemoApp",
       Page(web, dom + "tag=d2&frame=" +
                     Enc(Page(Https("other"), dom + "tag=d2s&callparent=sib_d2"))),
       {"sib_d2"}},
      {"a stranger's sibling through the parent's eval",
       Page(web, dom + "tag=d3&frame=" +
                     Enc(Page(Https("other"), dom + "tag=d3s&evalparent=eval_d3"))),
       {"eval_d3"}},
      {"the web client calling into a trusted frame that set it",
       Page(web, dom + "tag=d4&callchild=child_d4&frame=" +
                     Enc(Page(Https("www"), dom + "tag=d4c&tell=1"))),
       {"child_d4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    easy_cef::LoadURL(id_, c.url);
    for (const std::string& name : c.refused) {
      ASSERT_TRUE(WaitRefused("call", name)) << name;
      EXPECT_EQ(Find(name), nullptr) << name;
    }
  }
  // Without document.domain the same pages' own calls go through.
  easy_cef::LoadURL(id_, Page(web, "tag=d5&frame=" + Enc(Page(Https("www"), "tag=d5c"))));
  ASSERT_TRUE(WaitNotified("hello_d5"));
  ASSERT_TRUE(WaitNotified("hello_d5c"));
  for (const auto& caller : rec_.callers) {
    EXPECT_EQ(caller.origin.find("document.domain"), std::string::npos) << caller.origin;
  }
}

}  // namespace
}  // namespace jrn::browser_test
