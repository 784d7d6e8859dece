// A forwarding HTTP proxy on 127.0.0.1 for one client that knows its
// credentials or is the engine's network process: CONNECT host:port tunnels
// (TLS stays end to end), absolute-URI plain HTTP requests and their
// WebSocket upgrades. A resolver callback picks the address each host
// connects to; hosts it leaves alone connect as named.
//
// Other users' connections are closed as they are accepted. Connections
// that still owe their credentials have a small share of the slots and a
// short time for their head, so strangers cannot crowd out the browser.
//
// Threads: one accept thread and one thread per connection (bounded);
// Start and Stop from one owning thread. Callbacks run on connection
// threads, several at once.
#ifndef JRN_PLATFORM_PROXY_FORWARDING_PROXY_H_
#define JRN_PLATFORM_PROXY_FORWARDING_PROXY_H_

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jrn::platform {

class ChildSocketHolders;

struct ForwardingProxyOptions {
  // Basic credentials a request must carry (Proxy-Authorization)...
  std::string username;
  std::string password;
  // ...unless its connection is held by a direct child of this process
  // running this executable (the engine's network process, which does not
  // always send them). Empty: every connection needs them.
  std::string trusted_child_executable;
  // Address (IPv4 text) a host (no port) connects to; empty: the host as
  // named. May block; only its own connection waits.
  std::function<std::string(const std::string& host)> resolve;
  // Called before a CONNECT tunnel is answered, with the host, port and the
  // address it goes to. May block; only its own connection waits.
  std::function<void(const std::string& host, int port, const std::string& address)>
      before_tunnel;
  size_t max_head_bytes = 16 * 1024;
  int max_connections = 128;
  int head_timeout_ms = 15000;
  // Of those, the ones still owing their credentials, and their head's time.
  int max_unauthenticated = 16;
  int unauthenticated_head_timeout_ms = 3000;
  int connect_timeout_ms = 10000;
  int idle_timeout_ms = 300000;
  // Starts a connection's thread; may throw std::system_error as
  // std::thread does. Empty: std::thread.
  std::function<std::thread(std::function<void()>)> start_thread;
};

class ForwardingProxy {
 public:
  ForwardingProxy();
  ~ForwardingProxy();  // Stop()s
  ForwardingProxy(const ForwardingProxy&) = delete;
  ForwardingProxy& operator=(const ForwardingProxy&) = delete;

  // Listens on 127.0.0.1 at a free port. False when already running or the
  // socket cannot be had, or without credentials.
  bool Start(const ForwardingProxyOptions& options);
  // Closes the listener and every connection and joins their threads.
  void Stop();

  // Ends the open connections for |host| (its target changed: pooled
  // connections must not keep going to the old address). Any thread.
  void CloseConnectionsFor(const std::string& host);

  bool running() const { return listen_fd_ >= 0; }
  int port() const { return port_; }
  // Connections being served now, and those still owing credentials (tests).
  int active_connections() const { return active_.load(); }
  int unauthenticated_connections() const { return unauthenticated_.load(); }
  // Other users' connections closed as they came (tests).
  int other_users_refused() const { return other_users_refused_.load(); }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void AcceptLoop();
  // Takes the slots and starts the connection's thread, or refuses it.
  void Admit(int client_fd, bool trusted);
  // |owing|: the connection holds an unauthenticated slot; cleared when
  // its credentials release it.
  void Serve(int client_fd, bool trusted, bool* owing);
  // An Upgrade request: tunnelled once the server switches protocols.
  void ServeUpgrade(int client_fd, int upstream_fd, const std::string& early);
  void ReapFinished();

  ForwardingProxyOptions options_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};  // readable once Stop begins
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> active_{0};
  std::atomic<int> unauthenticated_{0};
  std::atomic<int> other_users_refused_{0};
  std::unique_ptr<ChildSocketHolders> trusted_children_;
  std::thread accept_thread_;
  std::mutex lock_;
  std::list<Worker> workers_;
  struct Open {
    std::string host;  // lower case
    int client_fd;
    int upstream_fd;
  };
  std::mutex open_lock_;  // fds are unregistered under it before they close
  std::list<Open> open_;
};

// Parsed head of one proxy request (exposed for tests of the parser).
struct ProxyRequestHead {
  std::string method;
  std::string target;   // as sent
  std::string version;  // "HTTP/1.1"
  std::string host;     // of the authority; no brackets for IPv6
  int port = 0;
  std::string path;     // origin form for absolute-URI requests
  std::string proxy_authorization;
  // Header lines without the proxy's own ones, as "Name: value".
  std::vector<std::string> forward_headers;
  bool has_host_header = false;
  long long content_length = -1;  // -1: none given
  bool chunked_body = false;       // a Transfer-Encoding was given
  // "Connection: upgrade" with an Upgrade header (a WebSocket handshake).
  bool upgrade = false;
};

// 0 on success, else the HTTP status to refuse with (400, 505).
int ParseProxyRequestHead(const std::string& head, ProxyRequestHead* out);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_PROXY_FORWARDING_PROXY_H_
