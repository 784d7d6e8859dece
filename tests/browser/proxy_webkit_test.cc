// Real WebKit through the launcher's loopback proxy under load: a heavy
// page (300 resources from 10 mapped hosts at once), a page loaded while
// other users and same-user strangers keep the proxy flooded with half
// heads, and a ws:// WebSocket that goes through the proxy to its server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <set>
#include <string>

#include "Common/Utils/Deployment.h"
#include "easy_cef/src/host_mapping.h"
#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/bridge/bridge_harness.h"
#include "tests/browser/proxy_test_support.h"
#include "tests/browser/websocket_echo_server.h"

namespace jrn::bridge_test {
namespace {

using browser_test::ClientFlood;
using standins::PlatformServer;
using standins::Reply;
using standins::RequestRecord;

// Resource i is fetched from host "h" + (i % kHosts), so each of the 10 hosts serves 30 of the 300
// resources. For example, resource 13 comes from h3.
constexpr int kHosts = 10;
constexpr int kResources = 300;
// Host hN is mapped to kHostAddresses[N % 3] (h4 goes to index 1, kAltAddress). The heavy-page
// test checks each request's local address against the same formula.
const char* const kHostAddresses[] = {standins::kApiAddress, standins::kAltAddress,
                                      standins::kDnsAddress};

// Fetches every resource at once and reports how many came back whole.
const char kHeavyPage[] = R"(<script>
  var ok = 0, failed = 0, errors = [];
  function settle() {
    if (ok + failed == RESOURCES) KemoApp.JSNotifyCppFunc("done", String(ok), errors.join(" "));
  }
  for (var i = 0; i < RESOURCES; ++i) {
    (function(i) {
      fetch("https://h" + (i % HOSTS) + ".platform.test:PORT/res/" + i)
          .then(function(r) { return r.text(); })
          .then(function(t) { if (t == "res-" + i) ++ok; else { ++failed; errors.push(i); } settle(); },
                function(e) { ++failed; errors.push(i + ":" + e); settle(); });
    })(i);
  }
</script>)";

// The page reports its own host through the bridge. The flood test waits only for that call.
const char kPlainPage[] = R"(<script>KemoApp.JSNotifyCppFunc("loaded", location.host);</script>)";

// WSPORT is replaced with the echo server's port before the page is served. The page reports the
// echoed text, or "echo-failed" on error.
const char kSocketPage[] = R"(<script>
  var socket = new WebSocket("ws://ws.platform.test:WSPORT/echo");
  socket.onopen = function() { socket.send("through the proxy"); };
  socket.onmessage = function(e) { KemoApp.JSNotifyCppFunc("echo", e.data); socket.close(); };
  socket.onerror = function() { KemoApp.JSNotifyCppFunc("echo-failed", ""); };
</script>)";

// Each UTF-16 unit is cut to a char, so only ASCII text such as counts and indices comes through
// intact. A null bstrVal gives an empty string.
std::string Text(const platform::VARIANT& v) {
  std::string out;
  if (v.bstrVal) {
    for (char16_t c : *v.bstrVal) out += static_cast<char>(c);
  }
  return out;
}

// Replaces every occurrence of key. Each search starts again at the position where the last
// replacement was made.
std::string Fill(std::string text, const std::string& key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
    text.replace(at, key.size(), value);
  }
  return text;
}

// Wraps a body as a UTF-8 HTML reply. The page handlers use it.
Reply Html(const std::string& body) {
  Reply reply;
  reply.body = body;
  reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  return reply;
}

class ProxyWebKitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Ignoring SIGPIPE makes writes to sockets that peers have closed fail with an error instead
    // of ending the test process.
    signal(SIGPIPE, SIG_IGN);
    server_ = new PlatformServer();
    auto options = standins::StandardServerOptions();
    options.addresses.push_back("127.0.0.1");
    ASSERT_TRUE(server_->Start(options));
    echo_ = new browser_test::WebSocketEchoServer();
    ASSERT_TRUE(echo_->Start());
    const std::string port = std::to_string(server_->https_port());
    std::string heavy = Fill(kHeavyPage, "RESOURCES", std::to_string(kResources));
    heavy = Fill(Fill(heavy, "HOSTS", std::to_string(kHosts)), "PORT", port);
    server_->Handle("/heavy", [heavy](const RequestRecord&) { return Html(heavy); });
    server_->Handle("/plain", [](const RequestRecord&) { return Html(kPlainPage); });
    const std::string socket_page = Fill(kSocketPage, "WSPORT", std::to_string(echo_->port()));
    server_->Handle("/socket", [socket_page](const RequestRecord&) { return Html(socket_page); });
    // A prefix handler for every /res/ path. substr(5) drops "/res/", so "/res/42" answers
    // "res-42", the text the page compares against. The wildcard CORS header lets the
    // api.platform.test page read replies from the hN hosts.
    server_->Handle("/res/", [](const RequestRecord& request) {
      Reply reply;
      reply.body = "res-" + request.path.substr(5);
      reply.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}};
      return reply;
    });
    // The deployment is taken from the running server before the engine starts, and the mapping is
    // started before any host is added to it.
    SetDeployment(standins::DeploymentFor(*server_));
    InitEngineOnce();
    auto* mapping = easy_cef::HostMapping::Get();
    ASSERT_TRUE(mapping->Start());
    for (int i = 0; i < kHosts; ++i) {
      mapping->Add(kHostAddresses[i % 3], "h" + std::to_string(i) + ".platform.test", {});
    }
    // ws.platform.test goes to loopback, where the WebSocket test expects its echo server.
    mapping->Add("127.0.0.1", "ws.platform.test", {});
  }
  // Stops the mapping first, deletes both servers, then restores the default deployment.
  static void TearDownTestSuite() {
    easy_cef::HostMapping::Get()->Stop();
    delete echo_;
    delete server_;
    SetDeployment(Deployment());
  }
  // Clearing requests before each test keeps the counts, such as the two /plain loads, limited to
  // that test.
  void SetUp() override { server_->ClearRequests(); }

  std::string Https(const std::string& path) {
    return "https://api.platform.test:" + std::to_string(server_->https_port()) + path;
  }
  // Points each flood at the proxy with a CONNECT head that never gets its blank line, on 128
  // connections. The caller's extra flags are appended.
  std::vector<std::string> FloodArgs(std::vector<std::string> extra) {
    std::vector<std::string> args{"--port", std::to_string(easy_cef::HostMapping::Get()->proxy_port()),
                                  "--head", "CONNECT api.platform.test:443 HTTP/1.1\r\n",
                                  "--flood", "128"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  static PlatformServer* server_;
  static browser_test::WebSocketEchoServer* echo_;
};

PlatformServer* ProxyWebKitTest::server_ = nullptr;
browser_test::WebSocketEchoServer* ProxyWebKitTest::echo_ = nullptr;

TEST_F(ProxyWebKitTest, AHeavyPageGetsEveryResourceFromTenMappedHosts) {
  BridgeWindow window;
  ASSERT_TRUE(window.Open(Https("/heavy")));
  auto done = window.WaitForCall("done");
  ASSERT_TRUE(done) << "the page never settled its fetches";
  // The first argument is the ok count. The second lists the failed indices, or index:error pairs.
  EXPECT_EQ(Text(done->rest[0]), std::to_string(kResources)) << "failed: " << Text(done->rest[1]);
  // Each went to its host's mapped address.
  std::set<std::string> hosts;
  int resources = 0;
  for (const auto& r : server_->Requests()) {
    // rfind with position 0 is a prefix test, so only /res/ requests are counted.
    if (r.path.rfind("/res/", 0) != 0) continue;
    ++resources;
    const std::string host = r.headers.at("host");
    // A Host header such as "h7.platform.test:8443" becomes "7.platform…" after substr(1). stoi
    // stops at the dot and gives 7.
    const int index = std::stoi(host.substr(1));
    EXPECT_EQ(r.local_address, kHostAddresses[index % 3]) << host;
    hosts.insert(host);
  }
  EXPECT_EQ(resources, kResources);
  // All 10 distinct Host values must appear, so every mapped host was reached.
  EXPECT_EQ(hosts.size(), static_cast<size_t>(kHosts));
}

TEST_F(ProxyWebKitTest, ThePageLoadsWhileStrangersFloodTheProxyWithHalfHeads) {
  // A same-user process that is not ours, and (as root) another user, each
  // keeping 128 half-sent heads open and reopening those that end.
  ClientFlood same_user;
  ASSERT_TRUE(same_user.Start(FloodArgs({"--orphan"})));
  ClientFlood other_user;
  // A flood under uid 65534 needs root to switch user, so it runs only when the test is root.
  if (getuid() == 0) {
    ASSERT_TRUE(other_user.Start(FloodArgs({"--uid", "65534"})));
  }
  for (const std::string& url :
       {Https("/plain"), "http://alt.platform.test:" + std::to_string(server_->http_port()) + "/plain"}) {
    BridgeWindow window;
    ASSERT_TRUE(window.Open(url));
    EXPECT_TRUE(window.WaitForCall("loaded")) << url;
  }
  // Each of the two pages reached the server exactly once.
  EXPECT_EQ(server_->CountRequests("/plain"), 2u);
}

TEST_F(ProxyWebKitTest, AWebSocketGoesThroughTheProxy) {
  // A plain page: a secure one may not open ws:// (mixed content).
  BridgeWindow window;
  ASSERT_TRUE(window.Open("http://alt.platform.test:" + std::to_string(server_->http_port()) +
                          "/socket"));
  auto echo = window.WaitForCall("echo");
  // On failure, prints the first bridge call the page made, if any.
  ASSERT_TRUE(echo) << (window.client().calls.empty() ? "no answer" : window.client().calls[0].first);
  EXPECT_EQ(Text(echo->rest[0]), "through the proxy");
  ASSERT_FALSE(echo_->Heads().empty());
  // The echo server got a Host header naming ws.platform.test, so the upgrade went out through the
  // mapped name.
  EXPECT_NE(echo_->Heads().back().find("Host: ws.platform.test:"), std::string::npos);
}

}  // namespace
}  // namespace jrn::bridge_test
