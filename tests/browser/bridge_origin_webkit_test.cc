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

namespace jrn::browser_test {
namespace {

constexpr int kLimitMs = 30000;

// tag: names this frame's calls ("hello_<tag>", "pong_<tag>").
// as: the name it registers (default "ping_<tag>").
// after: register only once a child frame said it registered, then say
//        "ready_<tag>" (a stranger's frame gets there first).
// tell: after registering, tell the parent frame.
// frame: an address to load in an iframe. go: navigate the frame there.
constexpr char kPage[] = R"(<!doctype html><body><script>
var q = new URLSearchParams(location.search);
var tag = q.get('tag');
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
if (q.get('frame')) {
  var f = document.createElement('iframe');
  f.src = q.get('frame');
  document.body.appendChild(f);
}
if (q.get('go')) location.href = q.get('go');
</script></body>)";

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
    Deployment deployment = standins::DeploymentFor(*server_);
    for (const char* host : {"web.platform.test", "www.platform.test", "other.platform.test"}) {
      deployment.host_addresses[host] = standins::kApiAddress;
    }
    SetDeployment(deployment);
    return true;
  }
  // The web client's origin over https and, as in test mode, plain http;
  // www only over https; other.platform.test not at all.
  static std::vector<std::string> BridgeOrigins() {
    return {Https("web"), Http("web"), Https("www")};
  }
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
      {"https of that host", Page(Https("www"), "tag=h"), {"hello_h"}, {}},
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

}  // namespace
}  // namespace jrn::browser_test
