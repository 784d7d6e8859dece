// The proxy's SOCKS5 readers on whole, short, malformed and hostile input,
// and the live proxy on hostile SOCKS5 clients: every one ends without a
// tunnel and without a thread.
#include "platform/proxy/socks5.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include "platform/proxy/forwarding_proxy.h"
#include "tests/browser/proxy_test_support.h"

namespace jrn::platform {
namespace {

// Builds a byte string from ints, each cut to a char (187 becomes byte 0xBB).
std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// A greeting is version 5, a method count, then that many methods. used is 2 plus the count
// ({5,2,0,2} gives 4). offers_password is true when method 2 is listed. Bytes past the greeting
// are left unused.
TEST(Socks5ParseTest, Greetings) {
  struct Case {
    const char* what;
    std::string data;
    Socks5Read want;
    size_t used;
    bool offers_password;
  } cases[] = {
      {"empty", "", Socks5Read::kShort, 0, false},
      {"version only", B({5}), Socks5Read::kShort, 0, false},
      {"methods missing", B({5, 2, 0}), Socks5Read::kShort, 0, false},
      {"no-auth only", B({5, 1, 0}), Socks5Read::kDone, 3, false},
      {"password offered", B({5, 2, 0, 2}), Socks5Read::kDone, 4, true},
      {"more follows", B({5, 1, 2, 1, 5}), Socks5Read::kDone, 3, true},
      {"SOCKS4", B({4, 1, 0, 80}), Socks5Read::kBad, 0, false},
      {"HTTP", "CONNECT", Socks5Read::kBad, 0, false},
      {"zero methods", B({5, 0}), Socks5Read::kBad, 0, false},
      {"255 methods, all there", B({5, 255}) + std::string(255, '\x02'), Socks5Read::kDone, 257,
       true},
  };
  for (const Case& c : cases) {
    size_t used = 0;
    bool offers = false;
    EXPECT_EQ(ReadSocks5Greeting(c.data, &used, &offers), c.want) << c.what;
    // used and offers are checked only for a complete greeting.
    if (c.want != Socks5Read::kDone) continue;
    EXPECT_EQ(used, c.used) << c.what;
    EXPECT_EQ(offers, c.offers_password) << c.what;
  }
}

// Credentials are version 1, user length, user, password length, password. {1,2,"ab",3,"xyz"} uses
// all 8 bytes, and NUL bytes inside a name are kept.
TEST(Socks5ParseTest, Credentials) {
  struct Case {
    const char* what;
    std::string data;
    Socks5Read want;
    std::string user, pass;
  } cases[] = {
      {"whole", B({1, 2}) + "ab" + B({3}) + "xyz", Socks5Read::kDone, "ab", "xyz"},
      {"empty both", B({1, 0, 0}), Socks5Read::kDone, "", ""},
      {"NUL inside kept", B({1, 3}) + std::string("a\0b", 3) + B({1}) + "p", Socks5Read::kDone,
       std::string("a\0b", 3), "p"},
      {"password short", B({1, 2}) + "ab" + B({3}) + "xy", Socks5Read::kShort, "", ""},
      {"user short", B({1, 9}) + "ab", Socks5Read::kShort, "", ""},
      {"no password length", B({1, 2}) + "ab", Socks5Read::kShort, "", ""},
      {"wrong version", B({5, 2}) + "ab" + B({1}) + "x", Socks5Read::kBad, "", ""},
  };
  for (const Case& c : cases) {
    size_t used = 0;
    std::string user, pass;
    EXPECT_EQ(ReadSocks5Credentials(c.data, &used, &user, &pass), c.want) << c.what;
    if (c.want != Socks5Read::kDone) continue;
    EXPECT_EQ(user, c.user) << c.what;
    EXPECT_EQ(pass, c.pass) << c.what;
    EXPECT_EQ(used, c.data.size()) << c.what;
  }
}

// A request is 5, command, reserved 0, address type, address, then a big-endian port: {1,187} is
// 443 and {31,144} is 8080. Only command 1 with address type 1, 3 or 4 is accepted. Empty names,
// names with a slash, NUL or CR LF, and port 0 are refused.
TEST(Socks5ParseTest, ConnectRequests) {
  struct Case {
    const char* what;
    std::string data;
    Socks5Read want;
    std::string host;
    int port;
  } cases[] = {
      {"name", B({5, 1, 0, 3, 4}) + "a.io" + B({1, 187}), Socks5Read::kDone, "a.io", 443},
      {"IPv4", B({5, 1, 0, 1, 127, 0, 0, 1, 0, 80}), Socks5Read::kDone, "127.0.0.1", 80},
      {"IPv6", B({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 31, 144}),
       Socks5Read::kDone, "::1", 8080},
      {"short name", B({5, 1, 0, 3, 10}) + "a.io", Socks5Read::kShort, "", 0},
      {"port missing", B({5, 1, 0, 1, 127, 0, 0, 1}), Socks5Read::kShort, "", 0},
      {"BIND", B({5, 2, 0, 1, 127, 0, 0, 1, 0, 80}), Socks5Read::kBad, "", 0},
      {"UDP ASSOCIATE", B({5, 3, 0, 1, 127, 0, 0, 1, 0, 80}), Socks5Read::kBad, "", 0},
      {"reserved byte set", B({5, 1, 1, 1, 127, 0, 0, 1, 0, 80}), Socks5Read::kBad, "", 0},
      {"unknown address type", B({5, 1, 0, 9, 127, 0, 0, 1, 0, 80}), Socks5Read::kBad, "", 0},
      {"empty name", B({5, 1, 0, 3, 0, 0, 80}), Socks5Read::kBad, "", 0},
      {"name with a slash", B({5, 1, 0, 3, 5}) + "a/b.c" + B({0, 80}), Socks5Read::kBad, "", 0},
      {"name with a NUL", B({5, 1, 0, 3, 3}) + std::string("a\0b", 3) + B({0, 80}),
       Socks5Read::kBad, "", 0},
      {"name with CRLF", B({5, 1, 0, 3, 4}) + "a\r\nb" + B({0, 80}), Socks5Read::kBad, "", 0},
      {"port zero", B({5, 1, 0, 1, 127, 0, 0, 1, 0, 0}), Socks5Read::kBad, "", 0},
      {"version 4", B({4, 1, 0, 1, 127, 0, 0, 1, 0, 80}), Socks5Read::kBad, "", 0},
  };
  for (const Case& c : cases) {
    size_t used = 0;
    std::string host;
    int port = 0;
    EXPECT_EQ(ReadSocks5Connect(c.data, &used, &host, &port), c.want) << c.what;
    if (c.want != Socks5Read::kDone) continue;
    EXPECT_EQ(host, c.host) << c.what;
    EXPECT_EQ(port, c.port) << c.what;
    EXPECT_EQ(used, c.data.size()) << c.what;
  }
}

// The live proxy requires user "u" and a password. The start_thread hook counts every serving
// thread, and the 500 ms head timeout closes clients that stop sending.
TEST(Socks5ParseTest, HostileClientsOfTheLiveProxyGetNothing) {
  signal(SIGPIPE, SIG_IGN);
  std::atomic<int> threads{0};
  ForwardingProxyOptions options;
  options.username = "u";
  options.password = "secret";
  options.unauthenticated_head_timeout_ms = 500;
  options.start_thread = [&](std::function<void()> serve) {
    ++threads;
    return std::thread(std::move(serve));
  };
  ForwardingProxy proxy;
  ASSERT_TRUE(proxy.Start(options));
  // A greeting offering only method 2, username and password.
  const std::string hello = B({5, 1, 2});
  struct Case {
    const char* what;
    std::string bytes;
    std::string answer;  // all the proxy says before it closes
  } cases[] = {
      {"no-auth only", B({5, 1, 0}), B({5, 255})},
      {"garbage after version 5", B({5, 0}), ""},
      {"wrong password", hello + B({1, 1}) + "u" + B({6}) + "secreT", B({5, 2, 1, 1})},
      {"right password, wrong user", hello + B({1, 1}) + "v" + B({6}) + "secret", B({5, 2, 1, 1})},
      {"password longer by a byte", hello + B({1, 1}) + "u" + B({7}) + "secretx", B({5, 2, 1, 1})},
      {"password a prefix", hello + B({1, 1}) + "u" + B({5}) + "secre", B({5, 2, 1, 1})},
      {"credentials of the wrong version", hello + B({5, 1}) + "u" + B({6}) + "secret",
       B({5, 2})},
      {"CONNECT before credentials", hello + B({5, 1, 0, 1, 127, 0, 0, 1, 0, 80}), B({5, 2})},
      {"half a greeting, then silence", B({5, 3, 2}), ""},
  };
  // Each hostile client gets its own connection and is read until the proxy closes it.
  for (const Case& c : cases) {
    int fd = browser_test::ConnectLoopback(proxy.port());
    browser_test::SendAll(fd, c.bytes);
    EXPECT_EQ(browser_test::ReadUntil(fd), c.answer) << c.what;
    close(fd);
  }
  // No failed handshake started a thread, and none is still counted as active.
  EXPECT_EQ(threads.load(), 0);
  EXPECT_EQ(proxy.active_connections(), 0);
  // The right credentials, then a request it refuses: a thread, no tunnel.
  int fd = browser_test::ConnectLoopback(proxy.port());
  // The right credentials followed by command 2, BIND, which the request reader refuses.
  browser_test::SendAll(fd, hello + B({1, 1}) + "u" + B({6}) + "secret" +
                                B({5, 2, 0, 1, 127, 0, 0, 1, 0, 80}));
  // Method chosen, authentication succeeded, then the failure reply and close.
  EXPECT_EQ(browser_test::ReadUntil(fd), B({5, 2, 1, 0}) + Socks5ConnectReply(kSocks5Failure));
  close(fd);
  // The only client that authenticated is the only one that started a thread.
  EXPECT_EQ(threads.load(), 1);
}

}  // namespace
}  // namespace jrn::platform
