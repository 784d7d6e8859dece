// The loopback proxy's admission under strangers' floods: how many refused
// connections a second the accept thread gets through, and how much longer
// the browser's own tunnel set-up takes meanwhile (SOCKS5 with the secret,
// as the engine asks, and HTTP CONNECT with Basic credentials), against the
// same figures without a flood. Prints its figures; takes about a minute.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/proxy/forwarding_proxy.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kUser[] = "bench";
constexpr char kPassword[] = "5e1f0c9a7b3d2e48";
constexpr int kSamples = 400;

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return fd;
}

bool ReadN(int fd, size_t n) {
  char buffer[256];
  size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    ssize_t r = recv(fd, buffer, std::min(sizeof(buffer), n - got), 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool ReadHead(int fd) {
  std::string data;
  char c;
  while (data.size() < 4 || data.compare(data.size() - 4, 4, "\r\n\r\n") != 0) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0 || recv(fd, &c, 1, 0) != 1) return false;
    data += c;
  }
  return data.rfind("HTTP/1.1 200", 0) == 0;
}

// One tunnel set-up as the engine does it, in microseconds (-1: failed).
double SocksTunnel(int proxy_port, int target_port) {
  const auto start = Clock::now();
  int fd = Connect(proxy_port);
  if (fd < 0) return -1;
  const std::string user = kUser, pass = kPassword;
  std::string hello("\x05\x01\x02", 3);
  std::string auth = std::string(1, 1) + char(user.size()) + user + char(pass.size()) + pass;
  std::string request("\x05\x01\x00\x03", 4);
  request += char(9) + std::string("localhost") + char(target_port >> 8) + char(target_port & 0xff);
  bool ok = send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) > 0 && ReadN(fd, 2) &&
            send(fd, auth.data(), auth.size(), MSG_NOSIGNAL) > 0 && ReadN(fd, 2) &&
            send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0 && ReadN(fd, 10);
  close(fd);
  if (!ok) return -1;
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double HttpTunnel(int proxy_port, int target_port) {
  const auto start = Clock::now();
  int fd = Connect(proxy_port);
  if (fd < 0) return -1;
  // "bench:5e1f0c9a7b3d2e48"
  const std::string head = "CONNECT localhost:" + std::to_string(target_port) +
                           " HTTP/1.1\r\nProxy-Authorization: Basic YmVuY2g6NWUxZjBjOWE3YjNkMmU0OA==\r\n\r\n";
  bool ok = send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0 && ReadHead(fd);
  close(fd);
  if (!ok) return -1;
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct Figures {
  double p50 = 0, p99 = 0, max = 0;
  int failed = 0;
};

Figures Sample(const std::function<double()>& one) {
  std::vector<double> us;
  Figures f;
  for (int i = 0; i < kSamples; ++i) {
    double v = one();
    if (v < 0) {
      ++f.failed;
    } else {
      us.push_back(v);
    }
  }
  if (us.empty()) return f;
  std::sort(us.begin(), us.end());
  f.p50 = us[us.size() / 2];
  f.p99 = us[us.size() * 99 / 100];
  f.max = us.back();
  return f;
}

// A stranger's connection, closed with a reset: thousands a second closed
// the ordinary way would leave the client's ports in TIME_WAIT and time
// the kernel's port search instead of the proxy.
int StrangerConnect(int port) {
  int fd = Connect(port);
  if (fd < 0) return fd;
  linger reset{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
  return fd;
}

// A stranger's flood: |threads| threads, each doing |what| in a loop.
class Flood {
 public:
  Flood(int threads, std::function<void()> what) {
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this, what] {
        while (!stop_) {
          what();
          ++done_;
        }
      });
    }
  }
  ~Flood() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  long done() const { return done_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> done_{0};
  std::vector<std::thread> threads_;
};

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  // The tunnels' target: accepts and closes.
  int target = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  bind(target, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  listen(target, 1024);
  getsockname(target, reinterpret_cast<sockaddr*>(&addr), &len);
  const int target_port = ntohs(addr.sin_port);
  std::atomic<bool> stop{false};
  std::thread acceptor([&] {
    while (!stop) {
      pollfd p{target, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int fd = accept4(target, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) close(fd);
    }
  });

  jrn::platform::ForwardingProxyOptions options;
  options.username = kUser;
  options.password = kPassword;
  jrn::platform::ForwardingProxy proxy;
  if (!proxy.Start(options)) return 1;
  const int port = proxy.port();

  auto print = [](const char* what, const Figures& f, const Figures* base) {
    std::printf("  %-34s p50 %7.0f us  p99 %7.0f us  max %7.0f us", what, f.p50, f.p99, f.max);
    if (base) std::printf("  (p50 %+6.0f us, p99 %+6.0f us)", f.p50 - base->p50, f.p99 - base->p99);
    std::printf("  failed %d\n", f.failed);
  };
  auto socks = [&] { return SocksTunnel(port, target_port); };
  auto http = [&] { return HttpTunnel(port, target_port); };

  std::printf("tunnel set-up, %d each, no flood:\n", kSamples);
  const Figures socks_base = Sample(socks);
  const Figures http_base = Sample(http);
  print("SOCKS5 with the secret (engine)", socks_base, nullptr);
  print("HTTP CONNECT with credentials", http_base, nullptr);

  struct Kind {
    const char* name;
    std::function<void()> what;
  } kinds[] = {
      {"connect and close", [&] {
         int fd = StrangerConnect(port);
         if (fd >= 0) close(fd);
       }},
      {"CONNECT without the secret", [&] {
         int fd = StrangerConnect(port);
         if (fd < 0) return;
         const char head[] = "CONNECT localhost:1 HTTP/1.1\r\n\r\n";
         send(fd, head, sizeof(head) - 1, MSG_NOSIGNAL);
         char buffer[256];
         pollfd p{fd, POLLIN, 0};
         if (poll(&p, 1, 5000) > 0) recv(fd, buffer, sizeof(buffer), 0);
         close(fd);
       }},
      {"SOCKS5 with a wrong password", [&] {
         int fd = StrangerConnect(port);
         if (fd < 0) return;
         const std::string bad = std::string("\x05\x01\x02\x01\x05" "bench\x01x", 12);
         send(fd, bad.data(), bad.size(), MSG_NOSIGNAL);
         char buffer[16];
         pollfd p{fd, POLLIN, 0};
         while (poll(&p, 1, 5000) > 0 && recv(fd, buffer, sizeof(buffer), 0) > 0) {
         }
         close(fd);
       }},
      {"half heads held 50 ms", [&] {
         int fd = StrangerConnect(port);
         if (fd < 0) return;
         send(fd, "CONNECT localhost:1 HTTP/1.1\r\n", 30, MSG_NOSIGNAL);
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
         close(fd);
       }},
  };
  for (const Kind& kind : kinds) {
    std::printf("flood of strangers (4 threads): %s\n", kind.name);
    const int refused_before = proxy.credentials_refused();
    Flood flood(4, kind.what);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // under way
    const long start_done = flood.done();
    const auto start = Clock::now();
    const Figures s = Sample(socks);
    const Figures h = Sample(http);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  strangers' connections served: %.0f/s (refused for credentials so far: %d)\n",
                (flood.done() - start_done) / seconds,
                proxy.credentials_refused() - refused_before);
    print("SOCKS5 with the secret (engine)", s, &socks_base);
    print("HTTP CONNECT with credentials", h, &http_base);
  }
  proxy.Stop();
  stop = true;
  acceptor.join();
  close(target);
  return 0;
}
