// Who the loopback proxy lets in, and how many. Only the per-run secret
// opens a tunnel, over HTTP (Basic proxy credentials) or SOCKS5 (username
// and password): not the process that holds the socket, not a direct child
// of the proxy's process (where the engine's network process sits), not the
// proxy's own process, even with a stranger's socket in its descriptor
// table (handed over a unix socket or a session-bus call, as an attack
// did). Another user's connections end at accept; strangers' half-sent
// heads never take the room the browser needs and cost no thread; a thread
// that cannot start costs one 503.
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/proxy/forwarding_proxy.h"
#include "standins/platform_server/platform_server.h"
#include "tests/browser/proxy_test_support.h"
#include "tests/support/child_process.h"

namespace jrn::browser_test {
namespace {

constexpr char kUser[] = "launcher";
constexpr char kPassword[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
// "launcher:0f1e2d3c4b5a69788796a5b4c3d2e1f0" in Base64.
constexpr char kAuth[] =
    "Proxy-Authorization: Basic bGF1bmNoZXI6MGYxZTJkM2M0YjVhNjk3ODg3OTZhNWI0YzNkMmUxZjA=\r\n";
constexpr char kEstablished[] = "HTTP/1.1 200 Connection established";
constexpr char kAuthRequired[] = "HTTP/1.1 407 Proxy Authentication Required";
constexpr char kUnavailable[] = "HTTP/1.1 503 Service Unavailable";
constexpr char kNobody[] = "65534";
constexpr int kTries = 20;

// Polls |done| until it holds or a generous hang guard passes.
bool WaitFor(const std::function<bool()>& done, int guard_ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guard_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class ProxyAdmissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(server_.Start(standins::PlatformServerOptions()));
    helper_ = ClientHelperPath();
    ASSERT_FALSE(helper_.empty());
    options_.username = kUser;
    options_.password = kPassword;
    options_.start_thread = [this](std::function<void()> serve) {
      ++threads_started_;
      if (fail_next_thread_.exchange(false)) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      return std::thread(std::move(serve));
    };
  }

  void StartProxy() { ASSERT_TRUE(proxy_.Start(options_)); }

  std::string Head(bool with_secret = false) {
    return "CONNECT localhost:" + std::to_string(server_.http_port()) + " HTTP/1.1\r\n" +
           (with_secret ? kAuth : "") + "\r\n";
  }
  std::vector<std::string> Args(const std::string& head,
                                std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--port", std::to_string(proxy_.port()), "--head", head};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // The status line the proxy gives this process itself.
  std::string AskFromHere(const std::string& head) {
    int fd = ConnectLoopback(proxy_.port());
    SendAll(fd, head);
    const std::string line = StatusLine(ReadUntil(fd, "\r\n"));
    close(fd);
    return line;
  }

  standins::PlatformServer server_;
  std::string helper_;
  platform::ForwardingProxyOptions options_;
  platform::ForwardingProxy proxy_;
  std::atomic<int> threads_started_{0};
  std::atomic<bool> fail_next_thread_{false};
};

TEST_F(ProxyAdmissionTest, OnlyTheSecretOpensATunnelWhoeverAsks) {
  StartProxy();
  const std::string target = "localhost:" + std::to_string(server_.http_port());
  const std::string wrong_auth =
      "Proxy-Authorization: Basic bGF1bmNoZXI6MGYxZTJkM2M0YjVhNjk3ODg3OTZhNWI0YzNkMmUxZjE=\r\n";
  const std::string connect = "CONNECT " + target + " HTTP/1.1\r\n";
  struct Secret {
    const char* name;
    std::string http_head;
    std::string socks_credentials;
    std::string http_answer;
    std::string socks_answer;
  } secrets[] = {
      {"right", connect + kAuth + "\r\n", std::string(kUser) + ":" + kPassword, kEstablished,
       "socks 0"},
      {"wrong", connect + wrong_auth + "\r\n", std::string(kUser) + ":" + kPassword + "x",
       kAuthRequired, "socks refused"},
      {"wrong user", connect + "Proxy-Authorization: Basic " + "bGF1bmNoZXJ4OjA=\r\n\r\n",
       std::string(kUser) + "x:" + kPassword, kAuthRequired, "socks refused"},
      {"missing", connect + "\r\n", "-", kAuthRequired, "socks no method"},
  };
  struct Who {
    const char* name;
    std::vector<std::string> extra;
  } whos[] = {
      {"our direct child (where the engine's network process sits)", {}},
      {"a stranger", {"--orphan"}},
  };
  for (const auto& who : whos) {
    for (const auto& secret : secrets) {
      EXPECT_EQ(RunClientHelper(Args(secret.http_head, who.extra)), secret.http_answer)
          << who.name << ", http, secret " << secret.name;
      std::vector<std::string> socks{"--port", std::to_string(proxy_.port()), "--socks",
                                     secret.socks_credentials, "--target", target};
      socks.insert(socks.end(), who.extra.begin(), who.extra.end());
      EXPECT_EQ(RunClientHelper(socks), secret.socks_answer)
          << who.name << ", socks5, secret " << secret.name;
    }
  }
  EXPECT_EQ(AskFromHere(Head()), kAuthRequired) << "the proxy's own process";
  EXPECT_EQ(AskFromHere(Head(true)), kEstablished) << "the proxy's own process with the secret";
  // Six refusals per asker, none of them given a thread.
  EXPECT_EQ(proxy_.credentials_refused(), 2 * 6 + 1);
  EXPECT_EQ(threads_started_.load(), 2 * 2 + 1);
}

// Receives descriptors over a unix socket and keeps them, as a library of
// the launcher's might.
class DescriptorSink {
 public:
  DescriptorSink() {
    path_ = (std::filesystem::temp_directory_path() / ("jrn-sink-" + std::to_string(getpid())))
                .string();
    unlink(path_.c_str());
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path_.c_str());
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(listen_fd_, 8);
    thread_ = std::thread([this] { Run(); });
  }
  ~DescriptorSink() {
    shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    close(listen_fd_);
    unlink(path_.c_str());
    for (int fd : held_) close(fd);
  }
  const std::string& path() const { return path_; }
  std::vector<int> held() {
    std::lock_guard<std::mutex> hold(lock_);
    return held_;
  }

 private:
  void Run() {
    for (;;) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      char byte;
      iovec io{&byte, 1};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
      msghdr message{};
      message.msg_iov = &io;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof(control);
      if (recvmsg(fd, &message, MSG_CMSG_CLOEXEC) == 1) {
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (header && header->cmsg_type == SCM_RIGHTS) {
          int received;
          memcpy(&received, CMSG_DATA(header), sizeof(int));
          std::lock_guard<std::mutex> hold(lock_);
          held_.push_back(received);
        }
        send(fd, "k", 1, MSG_NOSIGNAL);
      }
      close(fd);
    }
  }

  std::string path_;
  int listen_fd_ = -1;
  std::thread thread_;
  std::mutex lock_;
  std::vector<int> held_;
};

bool IsSocket(int fd) {
  struct stat info{};
  return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

TEST_F(ProxyAdmissionTest, AStrangersSocketInTheProxysProcessOpensNoTunnel) {
  StartProxy();
  DescriptorSink sink;
  for (int i = 0; i < kTries; ++i) {
    EXPECT_EQ(RunClientHelper(Args(Head(), {"--orphan", "--pass-unix", sink.path()})),
              kAuthRequired)
        << "try " << i;
  }
  // Every stranger's socket was in this process's table while it asked.
  const auto held = sink.held();
  ASSERT_EQ(held.size(), static_cast<size_t>(kTries));
  for (int fd : held) EXPECT_TRUE(IsSocket(fd));
}

// A session bus of the test's own with a name in this process whose method
// keeps the descriptors it is sent (the tray's connection receives them the
// same way from any peer on the bus).
class BusHolder {
 public:
  bool Start() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    // Its own group, gone with the test whatever happens to it.
    jrn::test::ChildStreams streams;
    streams.out = out[1];
    daemon_ = jrn::test::SpawnInOwnGroup(
        {"dbus-daemon", "--session", "--nofork", "--print-address=1"},
        jrn::test::CurrentEnvironment(), streams);
    close(out[1]);
    if (daemon_ <= 0) {
      close(out[0]);
      return false;
    }
    address_ = ReadUntil(out[0], "\n", 10000);
    close(out[0]);
    if (address_.find("unix:") != 0) return false;
    address_.resize(address_.find('\n'));
    std::promise<bool> ready;
    auto registered = ready.get_future();
    thread_ = std::thread([this, &ready] { Serve(&ready); });
    return registered.get();
  }
  ~BusHolder() {
    if (context_) {
      g_main_context_invoke(context_, [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      }, loop_);
    }
    if (thread_.joinable()) thread_.join();
    if (daemon_ > 0) {
      kill(-daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
    }
    for (int fd : held_) close(fd);
  }
  const std::string& address() const { return address_; }
  std::vector<int> held() {
    std::lock_guard<std::mutex> hold(lock_);
    return held_;
  }

 private:
  void Serve(std::promise<bool>* ready) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='jrn.test.Holder'><method name='Hold'>"
        "<arg type='h' direction='in'/></method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer self) {
          GUnixFDList* fds =
              g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
          auto* holder = static_cast<BusHolder*>(self);
          if (fds) {
            gint count = 0;
            gint* stolen = g_unix_fd_list_steal_fds(fds, &count);
            std::lock_guard<std::mutex> hold(holder->lock_);
            for (gint i = 0; i < count; ++i) holder->held_.push_back(stolen[i]);
            g_free(stolen);
          }
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    bool ok = bus && g_dbus_connection_register_object(bus, "/jrn/test/Holder",
                                                       node->interfaces[0], &vtable, this,
                                                       nullptr, nullptr) > 0;
    GVariant* owned = ok ? g_dbus_connection_call_sync(
                               bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "RequestName",
                               g_variant_new("(su)", "jrn.test.Holder", 0u), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr)
                         : nullptr;
    ready->set_value(owned != nullptr);
    if (owned) {
      g_variant_unref(owned);
      g_main_loop_run(loop_);
    }
    if (node) g_dbus_node_info_unref(node);
    if (bus) g_object_unref(bus);
    g_main_context_pop_thread_default(context_);
  }

  pid_t daemon_ = -1;
  std::string address_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex lock_;
  std::vector<int> held_;
};

TEST_F(ProxyAdmissionTest, AStrangersSocketSentOverTheSessionBusOpensNoTunnel) {
  StartProxy();
  BusHolder bus;
  ASSERT_TRUE(bus.Start()) << "dbus-daemon";
  for (int i = 0; i < kTries; ++i) {
    EXPECT_EQ(RunClientHelper(Args(Head(), {"--orphan", "--pass-dbus", bus.address()})),
              kAuthRequired)
        << "try " << i;
  }
  const auto held = bus.held();
  ASSERT_EQ(held.size(), static_cast<size_t>(kTries));
  for (int fd : held) EXPECT_TRUE(IsSocket(fd));
}

TEST_F(ProxyAdmissionTest, AnotherUsersConnectionsGetNothingEvenWithTheSecret) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  StartProxy();
  // Not even the secret helps, and no thread is started for it.
  EXPECT_EQ(RunClientHelper(Args(Head(true), {"--uid", kNobody})), "closed");
  EXPECT_EQ(RunClientHelper({"--port", std::to_string(proxy_.port()), "--socks",
                             std::string(kUser) + ":" + kPassword, "--target", "localhost:1",
                             "--uid", kNobody}),
            "closed");
  EXPECT_EQ(proxy_.other_users_refused(), 2);
  EXPECT_EQ(threads_started_.load(), 0);

  ClientFlood flood;
  ASSERT_TRUE(flood.Start(Args(Head(true), {"--uid", kNobody, "--flood", "128"})));
  ASSERT_TRUE(WaitFor([&] { return proxy_.other_users_refused() > 128; }));
  EXPECT_EQ(threads_started_.load(), 0);
  EXPECT_EQ(proxy_.active_connections(), 0);
  EXPECT_EQ(RunClientHelper(Args(Head(true))), kEstablished) << "the browser's place meanwhile";
}

TEST_F(ProxyAdmissionTest, StrangersHalfHeadsLeaveTheBrowserItsRoomAndCostNoThread) {
  options_.max_connections = 32;
  options_.max_unauthenticated = 4;
  options_.unauthenticated_head_timeout_ms = 1000;
  StartProxy();
  const std::string half = "CONNECT localhost:1 HTTP/1.1\r\n";
  ClientFlood same_user;
  ASSERT_TRUE(same_user.Start(Args(half, {"--orphan", "--flood", "64"})));
  ClientFlood other_user;
  if (getuid() == 0) {
    ASSERT_TRUE(other_user.Start(Args(half, {"--uid", kNobody, "--flood", "64"})));
  }
  ASSERT_TRUE(WaitFor([&] { return proxy_.unauthenticated_connections() == 4; }));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(RunClientHelper(Args(Head(true))), kEstablished) << "try " << i;
    EXPECT_LE(proxy_.unauthenticated_connections(), 4);
  }
  // The strangers' heads wait without a thread; only the tunnels had one.
  EXPECT_EQ(threads_started_.load(), 5);
  EXPECT_LE(proxy_.active_connections(), 1);
  same_user.Stop();
  other_user.Stop();
  EXPECT_TRUE(WaitFor([&] {
    return proxy_.active_connections() == 0 && proxy_.unauthenticated_connections() == 0;
  }));
}

// Strangers asking without the secret as fast as they can are answered by
// the accept thread alone; the browser's tunnels go on meanwhile. The rate
// is printed (proxy_flood_bench has the timings).
TEST_F(ProxyAdmissionTest, AFloodOfStrangersCostsNoThreadAndTheBrowserGetsThrough) {
  StartProxy();
  constexpr int kFlooders = 4;
  constexpr int kEach = 250;
  std::atomic<int> refused{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> flooders;
  for (int t = 0; t < kFlooders; ++t) {
    flooders.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        int fd = ConnectLoopback(proxy_.port());
        SendAll(fd, Head());
        refused += StatusLine(ReadUntil(fd, "\r\n")) == kAuthRequired;
        close(fd);
      }
    });
  }
  int tunnels = 0;
  for (int i = 0; i < 20; ++i) tunnels += AskFromHere(Head(true)) == kEstablished;
  for (auto& f : flooders) f.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(tunnels, 20);
  EXPECT_EQ(refused.load(), kFlooders * kEach);
  EXPECT_EQ(proxy_.credentials_refused(), kFlooders * kEach);
  EXPECT_EQ(threads_started_.load(), 20) << "only the tunnels had a thread";
  RecordProperty("refusals_per_second", std::to_string(static_cast<int>(kFlooders * kEach / seconds)));
  std::printf("%d refusals in %.2f s\n", kFlooders * kEach, seconds);
}

TEST_F(ProxyAdmissionTest, AThreadThatCannotStartCostsOne503) {
  StartProxy();
  fail_next_thread_ = true;
  EXPECT_EQ(AskFromHere(Head(true)), kUnavailable);
  EXPECT_EQ(proxy_.active_connections(), 0);
  EXPECT_EQ(proxy_.unauthenticated_connections(), 0);
  EXPECT_EQ(AskFromHere(Head(true)), kEstablished) << "the proxy serves on";
  EXPECT_EQ(RunClientHelper(Args(Head(true))), kEstablished);
  EXPECT_EQ(threads_started_.load(), 3);
}

}  // namespace
}  // namespace jrn::browser_test
