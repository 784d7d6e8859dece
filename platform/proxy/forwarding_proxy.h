// A forwarding proxy on 127.0.0.1 for one client that knows its credentials:
// SOCKS5 with username and password (what the engine uses: the secret
// travels on every connection without a refusal first), and HTTP with
// Basic proxy credentials: CONNECT host:port tunnels (TLS stays end to end),
// absolute-URI plain requests and their WebSocket upgrades. A resolver
// callback picks the address each host connects to; hosts it leaves alone
// connect as named.
//
// Nothing but the secret opens a tunnel: who holds a socket says nothing,
// as any process can hand its socket to another one. Another user's
// connection is closed even with the secret. Until a connection has
// proved the secret, the accept thread alone looks after it (no thread of
// its own), for a short time; past a bound the oldest waiting one goes, so
// a flood of strangers cannot crowd out the browser.
//
// Threads: one accept thread and one thread per admitted connection
// (bounded); Start and Stop from one owning thread. Callbacks run on
// connection threads, several at once.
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

struct ForwardingProxyOptions {
  // What every connection must prove: SOCKS5's username and password, or
  // Basic proxy credentials (Proxy-Authorization) on an HTTP request.
  std::string username;
  std::string password;
  // Address (IPv4 text) a host (no port) connects to; empty: the host as
  // named. May block; only its own connection waits.
  std::function<std::string(const std::string& host)> resolve;
  // Called before a tunnel carries TLS (a CONNECT before it is answered, a
  // SOCKS5 connection when the client's first bytes are a TLS handshake),
  // with the host, port and the address it goes to. May block; only its own
  // connection waits.
  std::function<void(const std::string& host, int port, const std::string& address)>
      before_tunnel;
  size_t max_head_bytes = 16 * 1024;
  int max_connections = 128;
  int head_timeout_ms = 15000;
  // Connections still owing their credentials (none of them has a thread),
  // and their time to prove them.
  int max_unauthenticated = 256;
  int unauthenticated_head_timeout_ms = 3000;
  int connect_timeout_ms = 10000;
  int idle_timeout_ms = 300000;
  // Starts an admitted connection's thread; may throw std::system_error as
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
  // Other users' connections closed when they had proved the secret, and
  // connections refused for their credentials (tests, benches).
  int other_users_refused() const { return other_users_refused_.load(); }
  int credentials_refused() const { return credentials_refused_.load(); }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  struct Pending;
  // What a connection sent before it was admitted.
  struct Admitted {
    bool socks = false;
    std::string head;  // HTTP: the whole request head
    std::string rest;  // what followed it
  };

  void AcceptLoop();
  void AcceptWaiting(std::list<Pending>* pending);
  // True when |pending| left the accept thread (admitted or refused).
  bool Judge(Pending* pending);
  // Closes |client_fd| when another user (or nobody any more) holds its
  // other end.
  bool FromAnotherUser(int client_fd);
  // Takes a slot and starts the connection's thread, or refuses it.
  void Admit(int client_fd, Admitted admitted);
  void ServeHttp(int client_fd, const Admitted& admitted);
  void ServeSocks(int client_fd, std::string data);
  // Connects to |host|:|port| as mapped; -1 with |*timed_out| on failure.
  // |*address|: where it went.
  int OpenUpstream(const std::string& host, int port, std::string* address, bool* timed_out);
  // Copies between the two until either ends, registered for
  // CloseConnectionsFor. |early|: client bytes already read.
  void Tunnel(const std::string& host, int client_fd, int upstream_fd, const std::string& early,
              long long client_limit);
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
  std::atomic<int> credentials_refused_{0};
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
