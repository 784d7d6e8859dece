/*
 * Relays TCP connections from one loopback address to the same ports on another and delays each
 * direction to imitate a wide-area link. Start opens one listener per port, each with an accept
 * thread. Every accepted connection gets a worker thread running Relay, which connects to the
 * target and runs two Flows: upward on a new thread and downward on its own. A Flow reads chunks,
 * stamps each with a delivery time and writes it once that time has passed. open_fds_, workers_
 * and next_seed_ are shared under lock_, so Stop can shut every socket down and join every thread.
 */
#include "standins/platform_server/simulated_network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <random>

namespace jrn::standins {
namespace {

using Clock = std::chrono::steady_clock;

// Each read takes at most this many bytes and becomes one chunk, with its own delivery time and
// its own stall draw.
constexpr size_t kChunkBytes = 16 * 1024;
// The longest a flow sleeps before it looks at the stop flag again.
constexpr int kWakeMs = 50;

sockaddr_in AddressOf(const std::string& address, int port, bool* ok) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  *ok = inet_pton(AF_INET, address.c_str(), &addr.sin_addr) == 1;
  return addr;
}

// MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

}  // namespace

// One direction of a connection: what is read from |src| is written to
// |dst| once its delivery time has come, in order.
struct SimulatedNetwork::Flow {
  int src = -1;
  int dst = -1;
  Clock::duration one_way{};
  Clock::duration first_extra{};  // the handshake's round trip, client side
  LinkProfile link;
  uint32_t seed = 1;
  const std::atomic<bool>* stopping = nullptr;

  struct Chunk {
    Clock::time_point due;
    std::string bytes;
    bool end = false;
  };

  void Run() {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::deque<Chunk> queue;
    // link_free is when the simulated link finishes sending the previous chunk. last_due keeps
    // delivery times non-decreasing, so chunks leave in the order they came.
    Clock::time_point link_free = Clock::now();
    Clock::time_point last_due = link_free;
    bool first = true;
    bool src_open = true;
    char buffer[kChunkBytes];
    while (!stopping->load()) {
      const Clock::time_point now = Clock::now();
      while (!queue.empty() && queue.front().due <= now) {
        const Chunk& chunk = queue.front();
        if (chunk.end) {
          shutdown(dst, SHUT_WR);
          return;
        }
        if (!WriteAll(dst, chunk.bytes.data(), chunk.bytes.size())) {
          // The receiver is gone: so is the connection, both ways.
          shutdown(src, SHUT_RDWR);
          shutdown(dst, SHUT_RDWR);
          return;
        }
        queue.pop_front();
      }
      int timeout = kWakeMs;
      if (!queue.empty()) {
        // Sleeps until the front chunk is due, but never longer than kWakeMs, so the stop flag is
        // checked at least every 50 ms.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(queue.front().due - now);
        timeout = static_cast<int>(std::clamp<int64_t>(wait.count(), 0, kWakeMs));
      }
      pollfd p = {src, POLLIN, 0};
      // Once the source has closed, poll is given no descriptors and only sleeps for the timeout
      // while the queue drains.
      const int ready = poll(src_open ? &p : nullptr, src_open ? 1 : 0, timeout);
      if (ready <= 0 || !src_open) continue;
      const ssize_t n = read(src, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      const Clock::time_point arrived = Clock::now();
      Chunk chunk;
      if (n <= 0) {
        src_open = false;
        chunk.end = true;
        // The end marker is never due before data already queued, so the write shutdown cannot
        // overtake bytes.
        chunk.due = std::max(arrived + one_way, last_due);
      } else {
        chunk.bytes.assign(buffer, static_cast<size_t>(n));
        // For example, 16384 bytes at 1,000,000 bytes per second occupy the link for about 16.4
        // ms. A chunk that arrives while the link is still busy starts only when link_free is
        // reached.
        Clock::time_point sent = std::max(arrived, link_free);
        if (link.bandwidth_bytes_per_second > 0) {
          sent += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
              static_cast<double>(n) / static_cast<double>(link.bandwidth_bytes_per_second)));
        }
        link_free = sent;
        chunk.due = sent + one_way;
        // With rtt_ms 100, one_way is 50 ms, so the client's first upward chunk is due 50 + 100 =
        // 150 ms after it arrived.
        if (first) chunk.due += first_extra;
        first = false;
        // Each chunk draws once, so a stall_chance of 0.1 delays about one chunk in ten by
        // stall_ms.
        if (link.stall_chance > 0 && chance(random) < link.stall_chance)
          chunk.due += std::chrono::milliseconds(link.stall_ms);
        // A stalled chunk holds back the ones behind it.
        chunk.due = std::max(chunk.due, last_due);
      }
      last_due = chunk.due;
      queue.push_back(std::move(chunk));
    }
  }
};

SimulatedNetwork::SimulatedNetwork() = default;

SimulatedNetwork::~SimulatedNetwork() { Stop(); }

bool SimulatedNetwork::Start(const SimulatedNetworkOptions& options) {
  options_ = options;
  stopping_ = false;
  // Flow seeds start from the profile's seed, so a rerun with the same connection order draws the
  // same stalls.
  next_seed_ = options.link.seed;
  for (int port : options.ports) {
    bool ok = false;
    sockaddr_in addr = AddressOf(options.listen_address, port, &ok);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // On any failure, Stop tears down the listeners and accept threads already started before
    // false is returned.
    if (!ok || fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(fd, 128) != 0) {
      if (fd >= 0) close(fd);
      Stop();
      return false;
    }
    listen_fds_.push_back(fd);
    accept_threads_.emplace_back([this, fd, port] { AcceptLoop(fd, port); });
  }
  return true;
}

void SimulatedNetwork::Stop() {
  stopping_ = true;
  // Wakes accept() and every flow's poll().
  for (int fd : listen_fds_) shutdown(fd, SHUT_RDWR);
  for (std::thread& t : accept_threads_) t.join();
  accept_threads_.clear();
  for (int fd : listen_fds_) close(fd);
  listen_fds_.clear();
  // Threads are moved out under the lock and joined outside it, because Relay's forget takes lock_
  // while it finishes.
  std::vector<std::thread> flows;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
    for (Worker& w : workers_) flows.push_back(std::move(w.thread));
    workers_.clear();
  }
  for (std::thread& t : flows) t.join();
}

void SimulatedNetwork::AcceptLoop(int listen_fd, int port) {
  while (!stopping_.load()) {
    const int client = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // Counted before the stop check, so a connection closed during Stop still counts.
    ++connections_;
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_.load()) {
      close(client);
      return;
    }
    open_fds_.push_back(client);
    // Finished workers are joined and dropped here, so the list holds mostly live connections.
    for (Worker& w : workers_)
      if (w.done->load() && w.thread.joinable()) w.thread.join();
    std::erase_if(workers_, [](const Worker& w) { return !w.thread.joinable(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([this, client, port, done] {
                          Relay(client, port);
                          done->store(true);
                        }),
                        done});
  }
}

void SimulatedNetwork::Relay(int client_fd, int port) {
  bool ok = false;
  sockaddr_in target = AddressOf(options_.target_address, port, &ok);
  const int server_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto forget = [this](int fd) {
    std::lock_guard<std::mutex> hold(lock_);
    std::erase(open_fds_, fd);
    close(fd);
  };
  if (server_fd >= 0) {
    std::lock_guard<std::mutex> hold(lock_);
    // Registered before connect, so Stop can shut this socket down too.
    open_fds_.push_back(server_fd);
  }
  if (!ok || server_fd < 0 ||
      connect(server_fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0) {
    if (server_fd >= 0) forget(server_fd);
    forget(client_fd);  // the client sees the close a refused route gives
    return;
  }
  NoDelay(client_fd);
  NoDelay(server_fd);
  const auto half = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::milli>(options_.link.rtt_ms / 2.0));
  uint32_t seed;
  {
    std::lock_guard<std::mutex> hold(lock_);
    seed = next_seed_;
    // Steps by two because this connection uses seed and seed + 1; the next connection starts two
    // higher.
    next_seed_ += 2;
  }
  // Only the upward flow carries the extra round trip that stands for the handshake.
  Flow up{client_fd, server_fd, half, std::chrono::milliseconds(options_.link.rtt_ms),
          options_.link, seed, &stopping_};
  Flow down{server_fd, client_fd, half, Clock::duration::zero(), options_.link, seed + 1,
            &stopping_};
  std::thread upward([&up] { up.Run(); });
  down.Run();
  // Both directions must end before the descriptors are closed and removed.
  upward.join();
  forget(server_fd);
  forget(client_fd);
}

}  // namespace jrn::standins
