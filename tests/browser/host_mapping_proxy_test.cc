// The loopback forwarding proxy against real sockets and the loopback
// stand-in of the platform: mapped and unmapped hosts, CONNECT tunnels and
// plain requests, the credentials, hostile heads, limits and stopping.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <openssl/evp.h>

#include "Common/Utils/Deployment.h"
#include "easy_cef/src/host_mapping.h"
#include "platform/engine/fake/fake_engine.h"
#include "platform/engine/fake/network_proxy_fake.h"
#include "platform/proxy/forwarding_proxy.h"
#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/browser/proxy_test_support.h"

namespace jrn::platform {
namespace {

using standins::PlatformServer;
using standins::Reply;
using standins::RequestRecord;

constexpr char kUser[] = "launcher";
constexpr char kPassword[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
// "launcher:0f1e2d3c4b5a69788796a5b4c3d2e1f0" in Base64.
constexpr char kAuth[] =
    "Proxy-Authorization: Basic bGF1bmNoZXI6MGYxZTJkM2M0YjVhNjk3ODg3OTZhNWI0YzNkMmUxZjA=\r\n";

using browser_test::ReadUntil;
using browser_test::SendAll;
using browser_test::StatusLine;

int Connect(const std::string& address, int port) {
  return browser_test::ConnectLoopback(port, address);
}

class ForwardingProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);  // a refused head may close before all of it was sent
    auto options = standins::StandardServerOptions();
    options.addresses.push_back("127.0.0.1");
    ASSERT_TRUE(server_.Start(options));
    server_.Handle("/probe", [](const RequestRecord&) {
      Reply reply;
      reply.body = "probe-body";
      reply.headers = {{"Content-Type", "text/plain"}};
      return reply;
    });
    proxy_options_.username = kUser;
    proxy_options_.password = kPassword;
    proxy_options_.resolve = [this](const std::string& host) {
      std::lock_guard<std::mutex> hold(lock_);
      resolved_.push_back(host);
      auto it = map_.find(host);
      return it == map_.end() ? std::string() : it->second;
    };
  }

  void StartProxy() { ASSERT_TRUE(proxy_.Start(proxy_options_)); }

  // Sends |head| to the proxy and returns what comes back until it closes
  // (or until |until|).
  std::string Ask(const std::string& head, const std::string& until = "") {
    int fd = Connect("127.0.0.1", proxy_.port());
    EXPECT_GE(fd, 0);
    SendAll(fd, head);
    std::string answer = ReadUntil(fd, until);
    close(fd);
    return answer;
  }

  std::string Http() { return std::to_string(server_.http_port()); }

  PlatformServer server_;
  ForwardingProxyOptions proxy_options_;
  ForwardingProxy proxy_;
  std::mutex lock_;
  std::map<std::string, std::string> map_{{"api.platform.test", standins::kAltAddress},
                                          {"down.platform.test", standins::kRefusedAddress},
                                          {"black.platform.test", standins::kBlackholeAddress}};
  std::vector<std::string> resolved_;
};

TEST_F(ForwardingProxyTest, ConnectToAMappedHostTunnelsToItsAddress) {
  StartProxy();
  int fd = Connect("127.0.0.1", proxy_.port());
  ASSERT_GE(fd, 0);
  SendAll(fd, "CONNECT api.platform.test:" + Http() + " HTTP/1.1\r\nHost: api.platform.test:" +
                  Http() + "\r\n" + kAuth + "\r\n");
  const std::string established = ReadUntil(fd, "\r\n\r\n");
  EXPECT_EQ(StatusLine(established), "HTTP/1.1 200 Connection established");
  // The tunnel carries whatever the client speaks; the name stays the client's.
  SendAll(fd, "GET /probe HTTP/1.1\r\nHost: api.platform.test\r\nConnection: close\r\n\r\n");
  const std::string answer = ReadUntil(fd);
  close(fd);
  EXPECT_NE(answer.find("probe-body"), std::string::npos) << answer;
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].local_address, standins::kAltAddress);
  EXPECT_EQ(requests[0].headers.at("host"), "api.platform.test");
  EXPECT_EQ(resolved_, std::vector<std::string>{"api.platform.test"});
}

TEST_F(ForwardingProxyTest, UnmappedHostsConnectAsNamed) {
  StartProxy();
  struct Case {
    std::string authority;
    std::string reached;
  } cases[] = {{"localhost", "127.0.0.1"}, {"127.0.0.2", "127.0.0.2"}};
  for (const auto& c : cases) {
    server_.ClearRequests();
    const std::string answer = Ask("CONNECT " + c.authority + ":" + Http() + " HTTP/1.1\r\n" +
                                       kAuth + "\r\nGET /probe HTTP/1.1\r\nHost: x\r\n"
                                       "Connection: close\r\n\r\n");
    EXPECT_NE(answer.find("probe-body"), std::string::npos) << c.authority << ": " << answer;
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u) << c.authority;
    EXPECT_EQ(requests[0].local_address, c.reached) << c.authority;
  }
}

TEST_F(ForwardingProxyTest, PlainRequestGoesToTheMappedAddressWithoutTheProxyHeaders) {
  StartProxy();
  const std::string answer =
      Ask("GET http://api.platform.test:" + Http() + "/probe?x=1 HTTP/1.1\r\nHost: api.platform.test:" +
          Http() + "\r\n" + kAuth + "Proxy-Connection: keep-alive\r\nX-Page: kept\r\n\r\n");
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK") << answer;
  EXPECT_NE(answer.find("probe-body"), std::string::npos);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/probe?x=1");
  EXPECT_EQ(requests[0].local_address, standins::kAltAddress);
  EXPECT_EQ(requests[0].headers.at("host"), "api.platform.test:" + Http());
  EXPECT_EQ(requests[0].headers.at("x-page"), "kept");
  EXPECT_EQ(requests[0].headers.count("proxy-authorization"), 0u);
  EXPECT_EQ(requests[0].headers.count("proxy-connection"), 0u);
}

TEST_F(ForwardingProxyTest, APlainConnectionCarriesOneRequestOnly) {
  StartProxy();
  // A second request on the same connection might be for another host: it
  // must not reach the first one's server.
  const std::string first = "GET http://api.platform.test:" + Http() +
                            "/probe HTTP/1.1\r\nHost: api.platform.test\r\n" + kAuth + "\r\n";
  const std::string second = "GET http://localhost:" + Http() +
                             "/probe?second HTTP/1.1\r\nHost: localhost\r\n" + kAuth + "\r\n";
  Ask(first + second);
  EXPECT_EQ(server_.CountRequests("/probe"), 1u);
}

TEST_F(ForwardingProxyTest, RefusesWithoutTheRightCredentials) {
  StartProxy();
  const std::string target = "CONNECT api.platform.test:" + Http() + " HTTP/1.1\r\n";
  struct Case {
    std::string head;
    std::string status;
  } cases[] = {
      {target + "\r\n", "407"},
      {target + "Proxy-Authorization: Basic bGF1bmNoZXI6d3Jvbmc=\r\n\r\n", "407"},  // launcher:wrong
      {target + "Proxy-Authorization: Bearer " + kPassword + "\r\n\r\n", "407"},
      {target + kAuth + kAuth + "\r\n", "400"},  // twice
  };
  for (const auto& c : cases) {
    const std::string answer = Ask(c.head);
    EXPECT_EQ(StatusLine(answer).substr(0, 12), "HTTP/1.1 " + c.status) << c.head << " -> " << answer;
  }
  EXPECT_NE(Ask(cases[0].head).find("Proxy-Authenticate: Basic"), std::string::npos);
  EXPECT_TRUE(resolved_.empty()) << "nothing is looked up for a stranger";
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(ForwardingProxyTest, RefusesMalformedHeads) {
  proxy_options_.max_head_bytes = 4096;
  StartProxy();
  const std::string port = Http();
  struct Case {
    std::string head;
    std::string status;
  } cases[] = {
      {"GARBAGE\r\n\r\n", "400"},
      {std::string("CONNECT api.platform.test HTTP/1.1\r\n") + kAuth + "\r\n", "400"},
      {std::string("CONNECT api.platform.test:0 HTTP/1.1\r\n") + kAuth + "\r\n", "400"},
      {std::string("CONNECT api.platform.test:70000 HTTP/1.1\r\n") + kAuth + "\r\n", "400"},
      {std::string("CONNECT bad/host:443 HTTP/1.1\r\n") + kAuth + "\r\n", "400"},
      {std::string("GET /relative HTTP/1.1\r\n") + kAuth + "\r\n", "400"},
      {"GET https://api.platform.test:" + port + "/ HTTP/1.1\r\n" + kAuth + "\r\n", "400"},
      {"GET http://user@api.platform.test:" + port + "/ HTTP/1.1\r\n" + kAuth + "\r\n", "400"},
      {"GET http://api.platform.test:" + port + "/ HTTP/2.0\r\n" + kAuth + "\r\n", "505"},
      {"GET http://api.platform.test:" + port + "/ HTTP/1.1\r\nNoColon\r\n" + kAuth + "\r\n", "400"},
      {"GET http://api.platform.test:" + port + "/ HTTP/1.1\r\nX: a\x01" "b\r\n" + kAuth + "\r\n",
       "400"},
      {"GET  http://api.platform.test:" + port + "/ HTTP/1.1\r\n" + kAuth + "\r\n", "400"},
      {"POST http://api.platform.test:" + port + "/probe HTTP/1.1\r\nTransfer-Encoding: chunked\r\n" +
           kAuth + "\r\n",
       "411"},
      {"POST http://api.platform.test:" + port + "/probe HTTP/1.1\r\nContent-Length: 1\r\n"
       "Content-Length: 2\r\n" + kAuth + "\r\n",
       "400"},
      {"GET http://api.platform.test:" + port + "/ HTTP/1.1\r\nX-Big: " + std::string(5000, 'a') +
           "\r\n" + kAuth + "\r\n",
       "431"},
      // No end of head in sight: refused once the limit is passed.
      {"GET http://api.platform.test:" + port + "/ HTTP/1.1\r\nX-Big: " + std::string(9000, 'a'),
       "431"},
  };
  for (const auto& c : cases) {
    const std::string answer = Ask(c.head);
    EXPECT_EQ(StatusLine(answer).substr(0, 12), "HTTP/1.1 " + c.status)
        << c.head.substr(0, 80) << " -> " << answer;
  }
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(ForwardingProxyTest, ParsesTheHeadItForwards) {
  ProxyRequestHead head;
  ASSERT_EQ(ParseProxyRequestHead("GET http://Host.Example:8080?q#frag HTTP/1.0\r\n"
                                  "Host: Host.Example:8080\r\nConnection: keep-alive\r\n"
                                  "Keep-Alive: 5\r\nContent-Length: 3\r\n\r\n",
                                  &head),
            0);
  EXPECT_EQ(head.host, "Host.Example");
  EXPECT_EQ(head.port, 8080);
  EXPECT_EQ(head.path, "/?q");
  EXPECT_EQ(head.content_length, 3);
  EXPECT_TRUE(head.has_host_header);
  EXPECT_EQ(head.forward_headers,
            (std::vector<std::string>{"Host: Host.Example:8080", "Content-Length: 3"}));
  ASSERT_EQ(ParseProxyRequestHead("CONNECT [::1]:443 HTTP/1.1\r\n\r\n", &head), 0);
  EXPECT_EQ(head.host, "::1");
  EXPECT_EQ(head.port, 443);
}

TEST_F(ForwardingProxyTest, AStalledHeadTimesOut) {
  proxy_options_.unauthenticated_head_timeout_ms = 300;
  StartProxy();
  EXPECT_EQ(StatusLine(Ask("CONNECT api.platform.test:1 HTTP/1.1\r\n")),
            "HTTP/1.1 408 Request Timeout");
}

TEST_F(ForwardingProxyTest, UnreachableTargetsAreReported) {
  proxy_options_.connect_timeout_ms = 500;
  StartProxy();
  EXPECT_EQ(StatusLine(Ask("CONNECT down.platform.test:" + Http() + " HTTP/1.1\r\n" + kAuth + "\r\n")),
            "HTTP/1.1 502 Bad Gateway");
  EXPECT_EQ(StatusLine(Ask("CONNECT black.platform.test:" + Http() + " HTTP/1.1\r\n" + kAuth + "\r\n")),
            "HTTP/1.1 504 Gateway Timeout");
}

TEST_F(ForwardingProxyTest, ListensOnTheLoopbackAddressOnly) {
  StartProxy();
  int fd = Connect("127.0.0.1", proxy_.port());
  EXPECT_GE(fd, 0);
  close(fd);
  EXPECT_LT(Connect("127.0.0.2", proxy_.port()), 0);
}

TEST_F(ForwardingProxyTest, ConnectionsAreBounded) {
  proxy_options_.max_connections = 2;
  StartProxy();
  // Two admitted tunnels hold their threads; a connection that has not
  // given the secret holds none, so only tunnels can fill the bound.
  int tunnels[2];
  for (int& fd : tunnels) {
    fd = Connect("127.0.0.1", proxy_.port());
    SendAll(fd, "CONNECT localhost:" + Http() + " HTTP/1.1\r\n" + kAuth + "\r\n");
    ASSERT_EQ(StatusLine(ReadUntil(fd, "\r\n\r\n")), "HTTP/1.1 200 Connection established");
  }
  EXPECT_EQ(proxy_.active_connections(), 2);
  EXPECT_EQ(StatusLine(Ask("CONNECT localhost:" + Http() + " HTTP/1.1\r\n" + kAuth + "\r\n")),
            "HTTP/1.1 503 Service Unavailable");
  for (int fd : tunnels) close(fd);
}

TEST_F(ForwardingProxyTest, ALookupThatHangsHoldsOnlyItsOwnConnection) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> slow_asked{false};
  proxy_options_.resolve = [&](const std::string& host) {
    if (host == "slow.platform.test") {
      slow_asked = true;
      released.wait_for(std::chrono::seconds(30));
      return std::string(standins::kAltAddress);
    }
    return std::string(host == "api.platform.test" ? standins::kAltAddress : "");
  };
  StartProxy();
  int slow = Connect("127.0.0.1", proxy_.port());
  SendAll(slow, "CONNECT slow.platform.test:" + Http() + " HTTP/1.1\r\n" + kAuth + "\r\n");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!slow_asked && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(slow_asked);
  // The known host is served while the other lookup still hangs.
  const std::string answer = Ask("CONNECT api.platform.test:" + Http() + " HTTP/1.1\r\n" + kAuth +
                                 "\r\nGET /probe HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_NE(answer.find("probe-body"), std::string::npos);
  release.set_value();
  EXPECT_EQ(StatusLine(ReadUntil(slow, "\r\n\r\n")), "HTTP/1.1 200 Connection established");
  close(slow);
}

TEST_F(ForwardingProxyTest, StopIsNotHeldByAClientThatStoppedReading) {
  server_.Handle("/huge", [](const RequestRecord&) {
    return Reply::WithFault(standins::Fault::kHuge, 0, 256u << 20);
  });
  StartProxy();
  int fd = Connect("127.0.0.1", proxy_.port());
  SendAll(fd, "CONNECT localhost:" + Http() + " HTTP/1.1\r\n" + kAuth +
                  "\r\nGET /huge HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_EQ(StatusLine(ReadUntil(fd, "\r\n\r\n")), "HTTP/1.1 200 Connection established");
  // The client reads nothing more: the proxy's sends stall.
  auto stopped = std::async(std::launch::async, [&] { proxy_.Stop(); });
  const bool ended = stopped.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(ended);
  close(fd);  // (lets a stuck Stop finish)
  stopped.wait();
}

TEST_F(ForwardingProxyTest, ClosingAHostsConnectionsLeavesTheOthers) {
  StartProxy();
  auto open_tunnel = [&](const std::string& host) {
    int fd = Connect("127.0.0.1", proxy_.port());
    SendAll(fd, "CONNECT " + host + ":" + Http() + " HTTP/1.1\r\n" + kAuth + "\r\n");
    EXPECT_EQ(StatusLine(ReadUntil(fd, "\r\n\r\n")), "HTTP/1.1 200 Connection established");
    return fd;
  };
  int mapped = open_tunnel("api.platform.test");
  int other = open_tunnel("localhost");
  proxy_.CloseConnectionsFor("API.platform.test");
  EXPECT_EQ(ReadUntil(mapped), "") << "closed";
  SendAll(other, "GET /probe HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_NE(ReadUntil(other).find("probe-body"), std::string::npos) << "still open";
  close(mapped);
  close(other);
}

TEST_F(ForwardingProxyTest, StopEndsOpenTunnelsAndTheListener) {
  StartProxy();
  const int port = proxy_.port();
  int fd = Connect("127.0.0.1", port);
  SendAll(fd, "CONNECT localhost:" + Http() + " HTTP/1.1\r\n" + kAuth + "\r\n");
  ASSERT_EQ(StatusLine(ReadUntil(fd, "\r\n\r\n")), "HTTP/1.1 200 Connection established");
  proxy_.Stop();  // joins the tunnel's thread
  EXPECT_FALSE(proxy_.running());
  EXPECT_EQ(ReadUntil(fd), "") << "the tunnel was closed";
  close(fd);
  EXPECT_LT(Connect("127.0.0.1", port), 0);
}

// HostMapping's proxy, on the in-memory engine: targets from its table and
// the certificate check of the deployment's hosts before their tunnels.
class HostMappingProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    auto options = standins::StandardServerOptions();
    options.addresses.push_back("127.0.0.1");
    ASSERT_TRUE(server_.Start(options));
    SetDeployment(standins::DeploymentFor(server_));
    engine::FakeEngine::Get().Reset();
    engine::FakeNetwork::Get().Reset();
    engine::FakeEngine::Get().initialized = true;
    ASSERT_TRUE(mapping_.Start());
    // "socks5://user:secret@127.0.0.1:port" as the engine got it; the
    // proxy takes the same credentials over HTTP.
    const std::string uri = engine::FakeNetwork::Get().proxy_uri;
    ASSERT_EQ(uri.rfind("socks5://", 0), 0u) << uri;
    const size_t start = uri.find("://") + 3;
    const std::string credentials = uri.substr(start, uri.find('@') - start);
    unsigned char encoded[256] = {};
    EVP_EncodeBlock(encoded, reinterpret_cast<const unsigned char*>(credentials.data()),
                    static_cast<int>(credentials.size()));
    auth_ = "Proxy-Authorization: Basic " + std::string(reinterpret_cast<char*>(encoded)) + "\r\n";
  }
  void TearDown() override {
    mapping_.Stop();
    SetDeployment(Deployment());
  }

  std::string Connect(const std::string& authority) {
    int fd = platform::Connect("127.0.0.1", mapping_.proxy_port());
    EXPECT_GE(fd, 0);
    SendAll(fd, "CONNECT " + authority + " HTTP/1.1\r\n" + auth_ + "\r\n");
    std::string answer = ReadUntil(fd, "\r\n\r\n");
    close(fd);
    return StatusLine(answer);
  }

  PlatformServer server_;
  easy_cef::HostMapping mapping_;
  std::string auth_;
};

TEST_F(HostMappingProxyTest, DeploymentHostsHaveTheirCertificateCheckedFirst) {
  const std::string https = std::to_string(server_.https_port());
  ASSERT_EQ(Connect("user.platform.test:" + https), "HTTP/1.1 200 Connection established");
  ASSERT_EQ(Connect("localhost:" + https), "HTTP/1.1 200 Connection established");
  mapping_.Add(standins::kAltAddress, "www.platform.test", {});
  ASSERT_EQ(Connect("www.platform.test:" + https), "HTTP/1.1 200 Connection established");
  // Checked with the address the tunnel goes to; localhost is no
  // deployment host.
  EXPECT_EQ(engine::FakeNetwork::Get().trust_checks,
            (std::vector<std::string>{"user.platform.test:" + https + "@127.0.0.2",
                                      "www.platform.test:" + https + "@127.0.0.3"}));
  // A failed check is not repeated on every tunnel.
  ASSERT_EQ(Connect("user.platform.test:" + https), "HTTP/1.1 200 Connection established");
  EXPECT_EQ(engine::FakeNetwork::Get().trust_checks.size(), 2u);
}

TEST_F(HostMappingProxyTest, ANewMappingEndsTheHostsOpenConnections) {
  const std::string port = std::to_string(server_.http_port());
  int fd = platform::Connect("127.0.0.1", mapping_.proxy_port());
  SendAll(fd, "CONNECT localhost:" + port + " HTTP/1.1\r\n" + auth_ + "\r\n");
  ASSERT_EQ(StatusLine(ReadUntil(fd, "\r\n\r\n")), "HTTP/1.1 200 Connection established");
  mapping_.Add(standins::kAltAddress, "localhost", {});
  EXPECT_EQ(ReadUntil(fd), "") << "the pooled connection to the old target ended";
  close(fd);
  // The next one goes to the new address.
  fd = platform::Connect("127.0.0.1", mapping_.proxy_port());
  SendAll(fd, "CONNECT localhost:" + port + " HTTP/1.1\r\n" + auth_ +
                  "\r\nGET /x HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  ReadUntil(fd);
  close(fd);
  const auto requests = server_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().local_address, standins::kAltAddress);
}

// Over SOCKS5 (the engine's way) the proxy cannot see the scheme: a tunnel
// whose first bytes are a TLS handshake has its certificate checked before
// they go on; one that starts with plain HTTP has none.
TEST_F(HostMappingProxyTest, ASocksTunnelThatStartsTlsHasItsCertificateCheckedFirst) {
  const std::string uri = engine::FakeNetwork::Get().proxy_uri;
  const size_t start = uri.find("://") + 3;
  const std::string credentials = uri.substr(start, uri.find('@') - start);
  const std::string user = credentials.substr(0, credentials.find(':'));
  const std::string pass = credentials.substr(credentials.find(':') + 1);
  auto tunnel = [&](const std::string& host, int port, const std::string& first_bytes) {
    int fd = platform::Connect("127.0.0.1", mapping_.proxy_port());
    EXPECT_GE(fd, 0);
    SendAll(fd, std::string("\x05\x01\x02", 3) + '\x01' + static_cast<char>(user.size()) + user +
                    static_cast<char>(pass.size()) + pass + std::string("\x05\x01\x00\x03", 4) +
                    static_cast<char>(host.size()) + host + static_cast<char>(port >> 8) +
                    static_cast<char>(port & 0xff));
    // Method, credentials' status, and the CONNECT reply.
    std::string answer = ReadUntil(fd, std::string("\x00\x01\x00\x00\x00\x00\x00\x00", 8));
    SendAll(fd, first_bytes);
    std::string reply = ReadUntil(fd);
    close(fd);
    return answer.size() >= 14 && answer[5] == 0 ? reply : std::string("no tunnel");
  };
  const int https = server_.https_port();
  const int http = server_.http_port();
  // A TLS record header and the start of a ClientHello: the server answers
  // with an alert or closes, which does not matter here.
  tunnel("user.platform.test", https, std::string("\x16\x03\x01\x00\x05\x01\x00\x00\x01\x00", 10));
  EXPECT_NE(tunnel("user.platform.test", http,
                   "GET /probe HTTP/1.1\r\nHost: user.platform.test\r\nConnection: close\r\n\r\n"),
            "no tunnel");
  EXPECT_EQ(engine::FakeNetwork::Get().trust_checks,
            (std::vector<std::string>{"user.platform.test:" + std::to_string(https) + "@127.0.0.2"}));
}

TEST_F(HostMappingProxyTest, OnlyTheSecretGivenToTheEngineGetsIn) {
  const std::string target = "localhost:" + std::to_string(server_.https_port());
  const std::string head = "CONNECT " + target + " HTTP/1.1\r\n\r\n";
  const std::string port = std::to_string(mapping_.proxy_port());
  // The engine's credentials, as its proxy address carries them.
  const std::string uri = engine::FakeNetwork::Get().proxy_uri;
  const size_t start = uri.find("://") + 3;
  const std::string credentials = uri.substr(start, uri.find('@') - start);
  EXPECT_EQ(browser_test::RunClientHelper(
                {"--port", port, "--socks", credentials, "--target", target}),
            "socks 0");
  // Without them nobody: not our child (where the engine's network process
  // sits), not a stranger, not this process; another user not even with them.
  EXPECT_EQ(browser_test::RunClientHelper({"--port", port, "--head", head}),
            "HTTP/1.1 407 Proxy Authentication Required");
  EXPECT_EQ(browser_test::RunClientHelper({"--port", port, "--socks", "-", "--target", target}),
            "socks no method");
  EXPECT_EQ(browser_test::RunClientHelper({"--port", port, "--head", head, "--orphan"}),
            "HTTP/1.1 407 Proxy Authentication Required");
  int fd = platform::Connect("127.0.0.1", mapping_.proxy_port());
  SendAll(fd, head);
  EXPECT_EQ(StatusLine(ReadUntil(fd, "\r\n\r\n")), "HTTP/1.1 407 Proxy Authentication Required");
  close(fd);
  if (getuid() == 0) {
    EXPECT_EQ(browser_test::RunClientHelper({"--port", port, "--socks", credentials, "--target",
                                             target, "--uid", "65534"}),
              "closed");
  }
}

}  // namespace
}  // namespace jrn::platform
