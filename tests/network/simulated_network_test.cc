// The simulated wide-area link the start-up bench runs over: it must delay
// by what it is told (a broken one would make the bench's figures lie),
// deliver every byte as sent, and never hang a client on a dead route.
#include "standins/platform_server/simulated_network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>

#include "standins/platform_server/platform_server.h"

namespace jrn::test {
namespace {

using standins::LinkProfile;
using standins::PlatformServer;
using standins::Reply;
using standins::SimulatedNetwork;
using Clock = std::chrono::steady_clock;

constexpr char kServerAddress[] = "127.0.0.2";
constexpr char kRelayAddress[] = "127.0.0.12";
constexpr char kDeadRelayAddress[] = "127.0.0.13";
constexpr char kNobodyAddress[] = "127.0.0.8";
// Far above what a loaded two-core machine adds to a loopback exchange,
// far below what a delay in the wrong unit would cost.
constexpr double kSlackMs = 3000;

struct Exchange {
  std::string response;
  double ms = 0;  // connect to the server's close, as a client sees it
};

// One plain HTTP request on a new connection, read to the close.
Exchange Get(const std::string& address, int port, const std::string& path) {
  Exchange result;
  const auto start = Clock::now();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  timeval timeout{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[65536];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof(buffer))) > 0) result.response.append(buffer, n);
    }
  }
  close(fd);
  result.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return result;
}

std::string BodyOf(const std::string& response) {
  const size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

class SimulatedNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standins::PlatformServerOptions options;
    options.addresses = {kServerAddress};
    ASSERT_TRUE(server_.Start(options));
    // Bytes no text filter would keep intact: every value, in no order.
    std::mt19937 random(7);
    payload_.resize(200 * 1024);
    for (char& c : payload_) c = static_cast<char>(random());
    server_.Handle("/payload", [this](const standins::RequestRecord&) {
      Reply reply;
      reply.body = payload_;
      return reply;
    });
    server_.Handle("/small", [](const standins::RequestRecord&) {
      Reply reply;
      reply.body = std::string(32 * 1024, 's');
      return reply;
    });
  }

  bool StartRelay(SimulatedNetwork& relay, const LinkProfile& link,
                  const std::string& target = kServerAddress) {
    return relay.Start({kRelayAddress, target, {server_.http_port()}, link});
  }

  PlatformServer server_;
  std::string payload_;
};

TEST_F(SimulatedNetworkTest, DelaysByWhatItIsTold) {
  struct Case {
    const char* name;
    LinkProfile link;
    const char* path;
    double at_least_ms;
  } cases[] = {
      // The handshake's round trip, then the request's.
      {"round trip", {.rtt_ms = 200}, "/small", 2 * 200.0},
      // 32 KiB at 64 KiB/s each way; the request itself is a few bytes.
      {"bandwidth", {.bandwidth_bytes_per_second = 64 * 1024}, "/small", 500.0},
      {"stall on every chunk", {.stall_chance = 1.0, .stall_ms = 300}, "/small", 2 * 300.0},
      {"all of them",
       {.rtt_ms = 100, .bandwidth_bytes_per_second = 64 * 1024, .stall_chance = 1.0,
        .stall_ms = 100},
       "/small",
       2 * 100.0 + 500.0 + 2 * 100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedNetwork relay;
    ASSERT_TRUE(StartRelay(relay, c.link));
    const Exchange through = Get(kRelayAddress, server_.http_port(), c.path);
    EXPECT_EQ(BodyOf(through.response), std::string(32 * 1024, 's'));
    EXPECT_GE(through.ms, c.at_least_ms);
    EXPECT_LT(through.ms, c.at_least_ms + kSlackMs);
    EXPECT_EQ(relay.ConnectionCount(), 1u);
  }
}

TEST_F(SimulatedNetworkTest, EachConnectionPaysItsOwnHandshake) {
  SimulatedNetwork relay;
  ASSERT_TRUE(StartRelay(relay, {.rtt_ms = 150}));
  for (int i = 0; i < 3; ++i) {
    const Exchange through = Get(kRelayAddress, server_.http_port(), "/small");
    EXPECT_GE(through.ms, 2 * 150.0) << i;
    EXPECT_LT(through.ms, 2 * 150.0 + kSlackMs) << i;
  }
  EXPECT_EQ(relay.ConnectionCount(), 3u);
}

TEST_F(SimulatedNetworkTest, DeliversEveryByteInOrder) {
  SimulatedNetwork relay;
  ASSERT_TRUE(StartRelay(relay, {.rtt_ms = 20, .stall_chance = 0.3, .stall_ms = 30}));
  const Exchange through = Get(kRelayAddress, server_.http_port(), "/payload");
  EXPECT_TRUE(BodyOf(through.response) == payload_) << through.response.size() << " bytes";
}

TEST_F(SimulatedNetworkTest, ARouteWithNoServerClosesInsteadOfHanging) {
  SimulatedNetwork relay;
  ASSERT_TRUE(StartRelay(relay, {.rtt_ms = 50}, kNobodyAddress));
  const Exchange through = Get(kRelayAddress, server_.http_port(), "/small");
  EXPECT_EQ(through.response, "");
  EXPECT_LT(through.ms, kSlackMs);
}

TEST_F(SimulatedNetworkTest, StopEndsConnectionsStillInFlight) {
  SimulatedNetwork relay;
  ASSERT_TRUE(StartRelay(relay, {.rtt_ms = 100000}));
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server_.http_port()));
  inet_pton(AF_INET, kRelayAddress, &addr.sin_addr);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  const std::string request = "GET /small HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  relay.Stop();  // returns although the request is still on its way
  char byte;
  EXPECT_LE(read(fd, &byte, 1), 0);
  close(fd);
}

TEST_F(SimulatedNetworkTest, RefusesAnAddressItCannotListenOn) {
  SimulatedNetwork relay;
  EXPECT_FALSE(relay.Start({"not an address", kServerAddress, {server_.http_port()}, {}}));
  SimulatedNetwork taken;
  ASSERT_TRUE(taken.Start({kDeadRelayAddress, kServerAddress, {server_.http_port()}, {}}));
  EXPECT_FALSE(relay.Start({kDeadRelayAddress, kServerAddress, {server_.http_port()}, {}}));
}

}  // namespace
}  // namespace jrn::test
