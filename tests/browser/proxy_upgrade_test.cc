// WebSocket upgrades of plain requests through the loopback proxy: the
// handshake reaches the server with its Connection and Upgrade headers,
// a 101 turns the connection into a tunnel both ways, and any other answer
// reaches the client as a clear status before the proxy closes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/proxy/forwarding_proxy.h"
#include "tests/browser/proxy_test_support.h"
#include "tests/browser/websocket_echo_server.h"

namespace jrn::browser_test {
namespace {

constexpr char kAuth[] =
    "Proxy-Authorization: Basic bGF1bmNoZXI6MGYxZTJkM2M0YjVhNjk3ODg3OTZhNWI0YzNkMmUxZjA=\r\n";
constexpr char kKey[] = "dGhlIHNhbXBsZSBub25jZQ==";

class ProxyUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(echo_.Start());
    platform::ForwardingProxyOptions options;
    options.username = "launcher";
    options.password = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    options.resolve = [](const std::string& host) {
      return std::string(host == "ws.platform.test" ? "127.0.0.1" : "");
    };
    ASSERT_TRUE(proxy_.Start(options));
  }

  std::string Handshake(const std::string& path, const std::string& connection = "Upgrade",
                        const std::string& scheme = "http") {
    return "GET " + scheme + "://ws.platform.test:" + std::to_string(echo_.port()) + path +
           " HTTP/1.1\r\nHost: ws.platform.test:" + std::to_string(echo_.port()) +
           "\r\nConnection: " + connection + "\r\nUpgrade: websocket\r\n"
           "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " + kKey + "\r\n" + kAuth + "\r\n";
  }

  WebSocketEchoServer echo_;
  platform::ForwardingProxy proxy_;
};

TEST_F(ProxyUpgradeTest, AnUpgradeBecomesATunnelBothWays) {
  // libsoup names the target with the ws scheme.
  struct Case {
    std::string scheme;
    std::string connection;
  } cases[] = {{"http", "Upgrade"}, {"ws", "Upgrade"}, {"ws", "keep-alive, Upgrade"}};
  for (const auto& c : cases) {
    const std::string& connection = c.connection;
    int fd = ConnectLoopback(proxy_.port());
    SendAll(fd, Handshake("/echo", connection, c.scheme));
    const std::string answer = ReadUntil(fd, "\r\n\r\n");
    ASSERT_EQ(StatusLine(answer), "HTTP/1.1 101 Switching Protocols") << connection;
    EXPECT_NE(answer.find(WebSocketEchoServer::AcceptFor(kKey)), std::string::npos);
    // Several messages each way on the one connection.
    for (const std::string& message : {std::string("hello"), std::string(300, 'x'), std::string("bye")}) {
      SendAll(fd, ClientFrame(message));
      std::string bytes;
      std::string echoed;
      bytes = ReadUntil(fd, message.substr(0, 5), 10000);
      while (!ReadServerFrame(bytes, &echoed)) {
        const std::string more = ReadUntil(fd, "", 200);
        if (more.empty()) break;
        bytes += more;
      }
      EXPECT_EQ(echoed, message) << connection;
    }
    close(fd);
  }
  const auto heads = echo_.Heads();
  ASSERT_EQ(heads.size(), 3u);
  for (const auto& head : heads) {
    EXPECT_EQ(head.rfind("GET /echo HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("\r\nConnection: Upgrade\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nUpgrade: websocket\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("Proxy-Authorization"), std::string::npos) << head;
  }
}

TEST_F(ProxyUpgradeTest, AnUpgradeTheServerRefusesEndsWithItsStatus) {
  int fd = ConnectLoopback(proxy_.port());
  SendAll(fd, Handshake("/other"));
  const std::string answer = ReadUntil(fd);  // until the proxy closes
  close(fd);
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 403 Forbidden");
  EXPECT_NE(answer.find("Connection: close"), std::string::npos);
}

TEST_F(ProxyUpgradeTest, PlainRequestsStayOneRequestAConnection) {
  // "Upgrade" without the Connection token is no upgrade: the server is
  // told to close, and what the client sends next never reaches it.
  int fd = ConnectLoopback(proxy_.port());
  SendAll(fd, Handshake("/echo", "keep-alive") + ClientFrame("smuggled"));
  const std::string answer = ReadUntil(fd);
  close(fd);
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 403 Forbidden");
  const auto heads = echo_.Heads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_NE(heads[0].find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_TRUE(echo_.Messages().empty());
  // A ws target is for a handshake only.
  fd = ConnectLoopback(proxy_.port());
  SendAll(fd, Handshake("/echo", "keep-alive", "ws"));
  EXPECT_EQ(StatusLine(ReadUntil(fd)), "HTTP/1.1 400 Bad Request");
  close(fd);
  EXPECT_EQ(echo_.Heads().size(), 1u);
}

}  // namespace
}  // namespace jrn::browser_test
