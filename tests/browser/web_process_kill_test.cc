// Web processes killed from outside (SIGKILL, by pid) at awkward moments:
// while a page is half loaded, while a bridge reply is on its way, on the
// start address and on a hash route, in a loop, during a close. Real WebKitGTK under Xvfb, pages from
// the loopback stand-in.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "easy_cef/src/crash_reload.h"
#include "easy_cef/src/jrn_cef.h"
#include "platform/engine/engine_log.h"
#include "standins/platform_server/platform_server.h"
#include "tests/browser/browser_webkit_fixture.h"

namespace jrn::browser_test {
namespace {

constexpr char kTerminatedLine[] = "ClientHandler::OnRenderProcessTerminated";

// Registers "echo": answers NotifyJS("echo", x) with JSNotifyCppFunc("echo", x).
constexpr char kBridgePage[] =
    "<!doctype html><script>"
    "KemoApp.RegisterCppNotifyCppFunc('echo', function(a){KemoApp.JSNotifyCppFunc('echo', a);});"
    "</script><p>bridge</p>";

bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Kills this test's web processes and waits until they are really dead
// (the engine may not have noticed yet). The pids killed.
std::vector<pid_t> KillOurWebProcesses() {
  std::vector<pid_t> victims = OurWebProcesses();
  for (pid_t pid : victims) kill(pid, SIGKILL);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (pid_t pid : victims) {
    while (!Gone(pid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return victims;
}

class WebProcessKillTest : public BrowserWebKitTest {
 protected:
  void SetUp() override {
    BrowserWebKitTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The library's log lines, as the launcher's "debug.log" would get them.
    engine::InitEngineLog("", engine::LOGSEVERITY_INFO);
    engine::SetEngineLogForwarder([this](const std::string& line) {
      std::lock_guard<std::mutex> hold(log_lock_);
      log_.push_back(line);
    });
    // The program's page server: the bridge trusts its origin.
    server_.ClearHandlers();
    server_.ClearRequests();
    origin_ = test_support::PageServer::Get().origin();
    server_.Handle("/start", [](const standins::RequestRecord&) { return Page(kBridgePage); });
    server_.Handle("/app", [](const standins::RequestRecord&) { return Page(kBridgePage); });
    // Headers never come: the load stays provisional.
    server_.Handle("/held", [](const standins::RequestRecord&) {
      return standins::Reply::WithFault(standins::Fault::kBlackhole);
    });
    // The document has arrived and says so through the bridge; the script
    // it waits for trickles in for minutes: the load never finishes.
    server_.Handle("/dripping", [](const standins::RequestRecord&) {
      return Page(
          "<!doctype html><script>KemoApp.JSNotifyCppFunc('half', 1);</script>"
          "<script src='/trickle.js'></script><p>end</p>");
    });
    server_.Handle("/trickle.js", [](const standins::RequestRecord&) {
      standins::Reply reply;
      reply.body = "/*" + std::string(60000, ' ') + "*/";
      reply.headers = {{"Content-Type", "text/javascript"}, {"Cache-Control", "no-store"}};
      reply.fault = standins::Fault::kDrip;
      reply.delay_ms = 2;
      return reply;
    });
  }
  void TearDown() override {
    BrowserWebKitTest::TearDown();
    server_.ClearHandlers();
    engine::SetEngineLogForwarder(nullptr);
    engine::InitEngineLog("", engine::LOGSEVERITY_DISABLE);
  }

  static standins::Reply Page(const std::string& html) {
    standins::Reply reply;
    reply.body = html;
    reply.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "no-store"}};
    return reply;
  }
  std::string Start() const { return origin_ + "/start"; }

  size_t LogCount(const std::string& text) {
    std::lock_guard<std::mutex> hold(log_lock_);
    size_t n = 0;
    for (const auto& line : log_) n += line.find(text) != std::string::npos;
    return n;
  }
  // How many "echo" answers carried |value|.
  size_t Echoes(const std::u16string& value) {
    size_t n = 0;
    for (const auto& c : rec_.notified) {
      n += c.first == "echo" && c.rest.size() == 1 && c.rest[0].vt == platform::VT_BSTR &&
           *c.rest[0].bstrVal == value;
    }
    return n;
  }
  // NotifyJS("echo", value) reaches the page and its answer comes back.
  bool BridgeAnswers(const std::u16string& value) {
    const platform::VariantList args{platform::VARIANT::Bstr(value)};
    if (!easy_cef::NotifyJS(id_, "echo", &args)) return false;
    return PumpUntil([&] { return Echoes(value) >= 1; }, kLimitMs);
  }
  bool WaitLoadEndOf(const std::string& url, size_t after) {
    return PumpUntil([&] {
      for (size_t i = after; i < rec_.load_ends.size(); ++i) {
        if (rec_.load_ends[i].url == url) return true;
      }
      return false;
    }, kLimitMs);
  }
  // In the main frame's page world, as the page's own script would.
  void RunInPage(const std::string& script) {
    GtkWidget* view = View();
    ASSERT_NE(view, nullptr);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
  bool Loading() {
    GtkWidget* view = View();
    return view && webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view));
  }

  standins::PlatformServer& server_ = test_support::PageServer::Get().server();
  std::string origin_;
  std::mutex log_lock_;
  std::vector<std::string> log_;
};

// Killed while a page away from the start address is half loaded: that
// address comes back, once, and its bridge answers.
TEST_F(WebProcessKillTest, KilledMidLoadReloadsTheCurrentAddressOnce) {
  struct Case {
    const char* path;
    bool committed;  // the page had started to arrive
  };
  for (const Case& c : {Case{"/held", false}, Case{"/dripping", true}}) {
    SCOPED_TRACE(c.path);
    rec_ = Recorder();
    ASSERT_NE(Open(Start()), 0);
    ASSERT_TRUE(BridgeAnswers(u"before"));
    const size_t terminated_before = LogCount(kTerminatedLine);
    const size_t starts_before = server_.CountRequests("/start");

    easy_cef::LoadURL(id_, origin_ + c.path);
    ASSERT_TRUE(PumpUntil([&] { return server_.CountRequests(c.path) == 1; }, kLimitMs));
    if (c.committed) {
      ASSERT_TRUE(WaitNotified("half"));
      ASSERT_TRUE(PumpUntil([&] { return server_.CountRequests("/trickle.js") == 1; }, kLimitMs));
    }
    ASSERT_TRUE(Loading());
    // The address answers at once from now on.
    server_.Handle(c.path, [](const standins::RequestRecord&) { return Page(kBridgePage); });
    const size_t ends = rec_.load_ends.size();
    const size_t errors = rec_.errors.size();
    ASSERT_FALSE(KillOurWebProcesses().empty());

    ASSERT_TRUE(WaitLoadEndOf(origin_ + c.path, ends));
    EXPECT_TRUE(BridgeAnswers(u"after"));
    // Let anything late arrive before counting.
    PumpFor(1000);
    EXPECT_EQ(LogCount(kTerminatedLine) - terminated_before, 1u);
    EXPECT_EQ(server_.CountRequests(c.path), 2u) << "one reload";
    EXPECT_EQ(server_.CountRequests("/start"), starts_before) << "not the start address";
    EXPECT_LE(rec_.errors.size() - errors, 1u);
    for (size_t i = errors; i < rec_.errors.size(); ++i) {
      EXPECT_EQ(rec_.errors[i].url, origin_ + c.path);
      EXPECT_NE(rec_.errors[i].code, -3);
    }
    EXPECT_FALSE(Loading());
    easy_cef::CloseBrowser(id_);
    id_ = 0;
  }
}

// Killed while the start page itself is still loading: it is loaded again
// (a single-page client never leaves its start address, and the design's
// rule left it frozen there), and its bridge works.
TEST_F(WebProcessKillTest, KilledWhileTheStartPageLoadsReloadsIt) {
  const std::string start = origin_ + "/held";
  const kit::RECT r = placeholder_->GetPos();
  easy_cef::CreateBrowser(placeholder_->GetHWND(), r.width(), r.height(), start, &rec_, &rec_,
                          false, "", 255, 255, 255, 255);
  ASSERT_TRUE(PumpUntil([&] { return !rec_.created.empty(); }, kLimitMs));
  id_ = rec_.created[0];
  ASSERT_TRUE(PumpUntil([&] { return server_.CountRequests("/held") == 1; }, kLimitMs));
  server_.Handle("/held", [](const standins::RequestRecord&) { return Page(kBridgePage); });
  ASSERT_FALSE(KillOurWebProcesses().empty());
  ASSERT_TRUE(WaitLoadEndOf(start, 0));
  EXPECT_TRUE(BridgeAnswers(u"again"));
  PumpFor(500);
  EXPECT_EQ(server_.CountRequests("/held"), 2u);
  EXPECT_EQ(LogCount(kTerminatedLine), 1u);
}

// The page has asked the native side; the native side answers just as the
// web process dies (on the window thread before the engine has noticed,
// and from another thread at the same moment) and again once the engine
// has noticed, while the page is coming back. None of those answers
// reaches any page; the new page's bridge works.
TEST_F(WebProcessKillTest, RepliesToADeadPageAreDroppedAndTheReloadedPageAnswers) {
  server_.Handle("/app", [](const standins::RequestRecord&) {
    return Page(std::string(kBridgePage) + "<script>KemoApp.JSNotifyCppFunc('ask', 1);</script>");
  });
  ASSERT_NE(Open(Start()), 0);
  const size_t ends = rec_.load_ends.size();
  easy_cef::LoadURL(id_, origin_ + "/app");
  ASSERT_TRUE(WaitLoadEndOf(origin_ + "/app", ends));
  ASSERT_TRUE(WaitNotified("ask"));

  // Answer "ask" the way the launcher does, but with the process gone.
  std::atomic<bool> other_sent{false};
  std::thread other;
  {
    ASSERT_FALSE(KillOurWebProcesses().empty());
    other = std::thread([&] {
      const platform::VariantList args{platform::VARIANT::Bstr(u"stale-thread")};
      for (int i = 0; i < 50; ++i) easy_cef::NotifyJS(id_, "echo", &args);
      other_sent = true;
    });
    const platform::VariantList args{platform::VARIANT::Bstr(u"stale")};
    EXPECT_TRUE(easy_cef::NotifyJS(id_, "echo", &args)) << "the browser is still there";
  }
  // Between the engine noticing and the start page's load end.
  bool between_sent = false;
  const size_t ends_before_reload = rec_.load_ends.size();
  ASSERT_TRUE(PumpUntil([&] {
    if (!between_sent && LogCount(kTerminatedLine) >= 1) {
      const platform::VariantList args{platform::VARIANT::Bstr(u"stale-between")};
      easy_cef::NotifyJS(id_, "echo", &args);
      between_sent = true;
    }
    return other_sent.load() && between_sent;
  }, kLimitMs));
  other.join();
  ASSERT_TRUE(WaitLoadEndOf(origin_ + "/app", ends_before_reload));
  EXPECT_TRUE(between_sent);
  EXPECT_TRUE(BridgeAnswers(u"fresh"));
  PumpFor(1000);
  EXPECT_EQ(Echoes(u"stale"), 0u);
  EXPECT_EQ(Echoes(u"stale-thread"), 0u);
  EXPECT_EQ(Echoes(u"stale-between"), 0u);
  EXPECT_EQ(LogCount(kTerminatedLine), 1u);
}

// A single-page client on its start address and on a hash route of it:
// each kill brings back the address the user was on, and the page works.
TEST_F(WebProcessKillTest, KilledOnTheStartAddressAndOnAHashRouteReloadsThere) {
  server_.Handle("/start", [](const standins::RequestRecord&) {
    return Page(std::string(kBridgePage) +
                "<script>KemoApp.JSNotifyCppFunc('route', location.hash);</script>");
  });
  ASSERT_NE(Open(Start()), 0);
  ASSERT_TRUE(WaitNotified("route"));
  for (const std::string& route : {std::string(), std::string("#/room/7")}) {
    SCOPED_TRACE(route);
    if (!route.empty()) {
      // The client's own routing: the same document, a new fragment.
      RunInPage("location.hash = '" + route + "';");
      ASSERT_TRUE(PumpUntil([&] {
        GtkWidget* view = View();
        const gchar* uri = view ? webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view)) : nullptr;
        return uri && Start() + route == uri;
      }, kLimitMs));
    }
    const size_t starts = server_.CountRequests("/start");
    const size_t routes = rec_.notified.size();
    const size_t ends = rec_.load_ends.size();
    ASSERT_FALSE(KillOurWebProcesses().empty());
    ASSERT_TRUE(WaitLoadEndOf(Start() + route, ends));
    ASSERT_TRUE(PumpUntil([&] {
      for (size_t i = routes; i < rec_.notified.size(); ++i) {
        const auto& n = rec_.notified[i];
        if (n.first == "route" && n.rest.size() == 1 && n.rest[0].vt == platform::VT_BSTR &&
            *n.rest[0].bstrVal == std::u16string(route.begin(), route.end()))
          return true;
      }
      return false;
    }, kLimitMs));
    EXPECT_TRUE(BridgeAnswers(u"after " + std::u16string(route.begin(), route.end())));
    EXPECT_EQ(server_.CountRequests("/start"), starts + 1);
  }
}

// A page whose web process dies every time: three reloads within a minute,
// then the launcher's error page, which stays (its own process dying loads
// nothing) until its button loads the address again.
TEST_F(WebProcessKillTest, ACrashLoopEndsOnTheErrorPageAndItsButtonReloads) {
  ASSERT_NE(Open(Start()), 0);
  const size_t starts = server_.CountRequests("/start");
  for (int i = 0; i < easy_cef::CrashReloadBound::kMaxReloads; ++i) {
    SCOPED_TRACE(i);
    const size_t ends = rec_.load_ends.size();
    ASSERT_FALSE(KillOurWebProcesses().empty());
    ASSERT_TRUE(WaitLoadEndOf(Start(), ends));
    ASSERT_TRUE(BridgeAnswers(u"reloaded " + std::u16string(1, u'0' + i)));
  }
  auto on_error_page = [&](size_t after) {
    return PumpUntil([&] {
      for (size_t i = after; i < rec_.load_ends.size(); ++i) {
        if (easy_cef::IsCrashErrorPage(rec_.load_ends[i].url)) return true;
      }
      return false;
    }, kLimitMs);
  };
  size_t ends = rec_.load_ends.size();
  ASSERT_FALSE(KillOurWebProcesses().empty());
  ASSERT_TRUE(on_error_page(ends));
  EXPECT_EQ(server_.CountRequests("/start"), starts + easy_cef::CrashReloadBound::kMaxReloads);
  EXPECT_EQ(LogCount("times within a minute: error page"), 1u);

  // The error page's own process dies: it stays, nothing else loads.
  ASSERT_FALSE(KillOurWebProcesses().empty());
  ASSERT_TRUE(PumpUntil([&] {
    return LogCount(kTerminatedLine) == easy_cef::CrashReloadBound::kMaxReloads + 2u;
  }, kLimitMs));
  PumpFor(1000);
  EXPECT_EQ(server_.CountRequests("/start"), starts + easy_cef::CrashReloadBound::kMaxReloads);
  EXPECT_TRUE(OurWebProcesses().empty()) << "nothing was started again";

  // The owner can still load; the error page's button brings the address
  // back (clicked from a script: the page is ours, its layout is not the
  // test's concern).
  ends = rec_.load_ends.size();
  easy_cef::LoadURL(id_, easy_cef::CrashErrorPageUrl(Start()));
  ASSERT_TRUE(on_error_page(ends));
  ends = rec_.load_ends.size();
  RunInPage("document.getElementById('reload').click();");
  ASSERT_TRUE(WaitLoadEndOf(Start(), ends));
  EXPECT_TRUE(BridgeAnswers(u"after the error page"));
}

// Killed while the owner closes the browser (the kill races the close; the
// page's before-unload handler, when WebKit runs it, holds the close until
// the kill): the close ends at once, once, nothing is reloaded into the
// closing browser, and no web process is left behind.
TEST_F(WebProcessKillTest, KilledWhileClosingTheCloseStillEnds) {
  server_.Handle("/app", [](const standins::RequestRecord&) {
    return Page("<script>addEventListener('beforeunload', function(){ for(;;){} });</script>");
  });
  ASSERT_NE(Open(Start()), 0);
  const size_t ends = rec_.load_ends.size();
  easy_cef::LoadURL(id_, origin_ + "/app");
  ASSERT_TRUE(WaitLoadEndOf(origin_ + "/app", ends));

  std::atomic<bool> killed{false};
  std::thread killer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline &&
           LogCount("jrn::easy_cef::CloseBrowser") == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    killed = !KillOurWebProcesses().empty();
  });
  const int id = id_;
  const auto started = std::chrono::steady_clock::now();
  easy_cef::CloseBrowser(id);
  id_ = 0;
  const auto took = std::chrono::steady_clock::now() - started;
  killer.join();
  EXPECT_TRUE(killed);
  EXPECT_EQ(rec_.closed, std::vector<int>{id});
  // Not held until the answer bound: nothing is left to answer.
  EXPECT_LT(took, std::chrono::milliseconds(easy_cef::RootWindowManager::kCloseAnswerBoundMs));
  EXPECT_TRUE(PumpUntil([] { return OurWebProcesses().empty(); }, kLimitMs));
  PumpFor(500);
  EXPECT_EQ(server_.CountRequests("/start"), 1u) << "nothing reloaded into the closing browser";
}

}  // namespace
}  // namespace jrn::browser_test
