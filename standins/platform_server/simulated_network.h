// A user-space stand-in for a wide-area link (these machines have no
// kernel netem): a relay that listens on one loopback address and forwards
// every connection to the same port on another, delaying what crosses it.
//
// Each direction carries half the round trip; a new connection's first
// bytes from the client wait one more round trip, the TCP handshake the
// loopback connect skipped. A bandwidth limit serialises each direction's
// bytes, and a loss-like stall holds a chunk (and everything behind it, as
// TCP would while it retransmits) for a while. Several relays with their own
// profiles give routes of different lengths; per-answer latency at the
// stand-in itself is Reply's kDelay fault.
//
// Thread-safe; every connection is served by two threads of its own.
#ifndef STANDINS_PLATFORM_SERVER_SIMULATED_NETWORK_H_
#define STANDINS_PLATFORM_SERVER_SIMULATED_NETWORK_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jrn::standins {

struct LinkProfile {
  int rtt_ms = 0;
  // Bytes per second in each direction; 0: unlimited.
  int64_t bandwidth_bytes_per_second = 0;
  // Each chunk is stalled |stall_ms| with this chance (0..1), drawn from a
  // generator seeded with |seed|, so a run can be repeated.
  double stall_chance = 0;
  int stall_ms = 0;
  uint32_t seed = 1;
};

struct SimulatedNetworkOptions {
  std::string listen_address;  // 127.0.0.x the clients reach
  std::string target_address;  // where the stand-in listens
  std::vector<int> ports;      // each forwarded to the same port
  LinkProfile link;
};

class SimulatedNetwork {
 public:
  SimulatedNetwork();
  ~SimulatedNetwork();  // Stop()s
  SimulatedNetwork(const SimulatedNetwork&) = delete;
  SimulatedNetwork& operator=(const SimulatedNetwork&) = delete;

  // False when a port cannot be bound on the listening address.
  bool Start(const SimulatedNetworkOptions& options);
  // Closes the listeners and every relayed connection, joins all threads.
  void Stop();

  // Connections accepted since Start.
  size_t ConnectionCount() const { return connections_.load(); }

 private:
  struct Flow;
  void AcceptLoop(int listen_fd, int port);
  void Relay(int client_fd, int port);

  SimulatedNetworkOptions options_;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> connections_{0};
  std::vector<int> listen_fds_;
  std::vector<std::thread> accept_threads_;
  std::mutex lock_;
  std::vector<int> open_fds_;
  // Connection threads; finished ones are joined as new ones start.
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers_;
  uint32_t next_seed_ = 0;
};

}  // namespace jrn::standins

#endif  // STANDINS_PLATFORM_SERVER_SIMULATED_NETWORK_H_
