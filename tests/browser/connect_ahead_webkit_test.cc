// The warm web process opens the first load's connection before any
// browser exists: through the launcher's proxy to the web client's pinned
// address, where the engine's TLS handshake begins. Nothing is asked for
// yet, so a listener that answers nothing is enough to see it arrive.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Common/Utils/Deployment.h"
#include "easy_cef/src/host_mapping.h"
#include "easy_cef/src/jrn_cef.h"
#include "tests/bridge/bridge_harness.h"

namespace jrn::bridge_test {
namespace {

constexpr char kWebHost[] = "ahead.platform.test";
constexpr char kWebAddress[] = "127.0.0.6";

// Accepts on |kWebAddress| and keeps the first bytes of the first
// connection that sends any.
class SilentListener {
 public:
  bool Start() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, kWebAddress, &addr.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd_, 16) != 0)
      return false;
    socklen_t length = sizeof(addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  ~SilentListener() {
    stopping_ = true;
    shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  bool got_bytes() const { return got_bytes_.load(); }
  unsigned char first_byte() const { return first_byte_.load(); }

 private:
  void Run() {
    std::vector<int> clients;
    while (!stopping_ && !got_bytes_) {
      std::vector<pollfd> fds{{fd_, POLLIN, 0}};
      for (int c : clients) fds.push_back({c, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 100) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) clients.push_back(c);
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        unsigned char byte = 0;
        if ((fds[i].revents & POLLIN) && read(fds[i].fd, &byte, 1) == 1) {
          first_byte_ = byte;
          got_bytes_ = true;
        }
      }
    }
    for (int c : clients) close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> got_bytes_{false};
  std::atomic<unsigned char> first_byte_{0};
};

TEST(ConnectAheadWebKitTest, TheWarmProcessConnectsToTheWebClientBeforeAnyBrowser) {
  SilentListener listener;
  ASSERT_TRUE(listener.Start());
  // No deployment CA: the proxy's own certificate check stays out of it,
  // so whatever reaches the listener comes from the engine.
  Deployment deployment;
  deployment.host_addresses[StringA(kWebHost)] = StringA(kWebAddress);
  SetDeployment(deployment);
  InitEngineOnce();
  ASSERT_TRUE(easy_cef::HostMapping::Get()->Start());
  easy_cef::Prewarm("https://" + std::string(kWebHost) + ":" + std::to_string(listener.port()) +
                    "/?ver=1");
  EXPECT_TRUE(RunUntil([&] { return listener.got_bytes(); }));
  EXPECT_EQ(listener.first_byte(), 0x16);  // a TLS handshake record: the engine's ClientHello
  easy_cef::HostMapping::Get()->Stop();
  SetDeployment(Deployment());
}

}  // namespace
}  // namespace jrn::bridge_test
