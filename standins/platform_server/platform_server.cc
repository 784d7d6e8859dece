#include "standins/platform_server/platform_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "standins/platform_server/http_wire.h"
#include "standins/platform_server/request_log.h"
#include "standins/platform_server/test_pki.h"
#include "standins/platform_server/web_host.h"
#include "standins/platform_server/websocket_echo.h"

namespace jrn::standins {
namespace {

// Caps on the request head and the Content-Length body (48 MiB); a head that reaches 64 KiB
// without a blank line is dropped.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 48u << 20;
// Receive and send time-out set on each accepted socket, so a silent client frees its worker.
constexpr int kIoTimeoutSeconds = 10;

// A listening IPv4 socket, or -1 when the address does not parse or bind or listen fails; port 0
// lets the kernel pick, read back with PortOf.
int BindListener(const std::string& address, int port, int backlog) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int PortOf(int fd) {
  sockaddr_in addr{};
  socklen_t length = sizeof(addr);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return 0;
  return ntohs(addr.sin_port);
}

// Records the client's ALPN offer in the connection's string (app data)
// and picks HTTP/1.1 when offered, the only protocol served here.
int OnAlpnSelect(SSL* ssl, const unsigned char** out, unsigned char* out_length,
                 const unsigned char* in, unsigned int in_length, void*) {
  auto* offered = static_cast<std::string*>(SSL_get_app_data(ssl));
  bool has_http11 = false;
  for (unsigned int i = 0; i < in_length;) {
    const unsigned int n = in[i];
    // A zero length, or an entry running past the offer, ends the scan; names read so far are
    // kept. For an offer of h2 then http/1.1, the string becomes h2,http/1.1 and http/1.1 is
    // chosen.
    if (n == 0 || i + 1 + n > in_length) break;
    const std::string name(reinterpret_cast<const char*>(in + i + 1), n);
    if (offered) *offered += (offered->empty() ? "" : ",") + name;
    if (name == "http/1.1") {
      *out = in + i + 1;
      *out_length = static_cast<unsigned char>(n);
      has_http11 = true;
    }
    i += 1 + n;
  }
  // Without http/1.1 on offer, NOACK lets the handshake go on with no protocol chosen.
  return has_http11 ? SSL_TLSEXT_ERR_OK : SSL_TLSEXT_ERR_NOACK;
}

// Sleeps in small steps so Stop() is never held up by a scripted delay.
bool SleepUnlessStopping(int ms, const std::atomic<bool>& stopping) {
  // Checks stopping every 5 ms; false means Stop began and the caller should abandon the
  // connection.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (stopping.load()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !stopping.load();
}

// Reads and writes one accepted socket, through TLS when |ssl_| is set and plain otherwise. It
// owns and frees the SSL object but not the descriptor, which Serve closes after the Connection is
// gone.
class Connection {
 public:
  Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Connection() {
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  long Read(char* buffer, size_t size) {
    if (ssl_) return SSL_read(ssl_, buffer, static_cast<int>(size));
    return recv(fd_, buffer, size, 0);
  }
  // Loops until every byte is sent; false on the first failed write, with an unknown part already
  // sent. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
  bool Write(const char* data, size_t size) {
    while (size > 0) {
      long n = ssl_ ? SSL_write(ssl_, data, static_cast<int>(size))
                    : send(fd_, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  bool Write(const std::string& text) { return Write(text.data(), text.size()); }

 private:
  int fd_;
  SSL* ssl_;
};

// The body after the head (|start| holds what came with it). False when a
// Content-Length body is malformed, too large or cut short by the client.
bool ReadBody(Connection& connection, std::string start, RequestRecord* request) {
  auto length = request->headers.find("content-length");
  if (length == request->headers.end()) return true;
  const std::string& digits = length->second;
  // At most 12 digits keeps std::stoull far from overflow; larger values are then refused by
  // kMaxBody.
  if (digits.empty() || digits.size() > 12 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const size_t want = std::stoull(digits);
  if (want > kMaxBody) return false;
  // Bytes that came with the head beyond |want| are dropped, since only one request is read per
  // connection.
  request->body = start.substr(0, want);
  char buffer[65536];
  while (request->body.size() < want) {
    const long n = connection.Read(buffer, std::min(sizeof(buffer), want - request->body.size()));
    if (n <= 0) return false;
    request->body.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

Reply Reply::Json(std::string body, int status) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers.emplace_back("Content-Type", "application/json");
  return reply;
}

// A success body carrying a scripted fault; Serve acts on fault, delay_ms and huge_bytes when it
// writes the reply.
Reply Reply::WithFault(Fault fault, int delay_ms, size_t huge_bytes) {
  Reply reply = Json("{\"status_code\":1000,\"code\":0,\"data\":{\"is_checking\":0}}");
  reply.fault = fault;
  reply.delay_ms = delay_ms;
  reply.huge_bytes = huge_bytes;
  return reply;
}

PlatformServer::PlatformServer() {
  channel_reply_ = Reply::Json("{\"status_code\":1000,\"data\":{\"is_checking\":0}}");
  update_reply_ = Reply::Json("{\"code\":0,\"data\":null}");
}

PlatformServer::~PlatformServer() {
  Stop();
  EVP_PKEY_free(static_cast<EVP_PKEY*>(signing_key_));
}

// Opens every listener or none. When a port is 0, the port the kernel picks on the first address
// is reused for the other addresses and the blackhole, where it may be taken, so the whole set is
// closed and retried up to 50 times.
bool PlatformServer::OpenListeners(const PlatformServerOptions& options) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::vector<Listener> opened;
    std::vector<int> blackholes;
    auto close_all = [&] {
      for (const Listener& l : opened) close(l.fd);
      for (int fd : blackholes) close(fd);
    };
    int ports[2] = {options.https_port, options.http_port};
    bool ok = true;
    for (int kind = 0; kind < 2 && ok; ++kind) {
      for (const std::string& address : options.addresses) {
        int fd = BindListener(address, ports[kind], 64);
        if (fd < 0) {
          ok = false;
          break;
        }
        // The first address of a kind fixes the port for the rest: if https_port is 0 and the
        // kernel picks 40123, the second address binds 40123 too.
        if (ports[kind] == 0) ports[kind] = PortOf(fd);
        opened.push_back(Listener{fd, kind == 0, address});
      }
      if (ok && !options.blackhole_address.empty()) {
        // Backlog 0 holds one finished handshake; with it taken, the kernel
        // drops further SYNs and clients wait out their connect time-out.
        int fd = BindListener(options.blackhole_address, ports[kind], 0);
        if (fd < 0) {
          ok = false;
          break;
        }
        blackholes.push_back(fd);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(ports[kind]));
        inet_pton(AF_INET, options.blackhole_address.c_str(), &addr.sin_addr);
        // Two non-blocking connects, never accepted, occupy the queue before any real client
        // arrives; their results are not checked.
        for (int i = 0; i < 2; ++i) {
          int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
          connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
          blackholes.push_back(client);
        }
      }
    }
    if (ok) {
      listeners_ = std::move(opened);
      blackhole_fds_ = std::move(blackholes);
      https_port_ = ports[0];
      http_port_ = ports[1];
      return true;
    }
    close_all();
    // With both ports fixed, a retry would fail the same way.
    if (options.https_port != 0 && options.http_port != 0) break;  // fixed ports
  }
  return false;
}

// Stop runs first so a second Start releases the previous listeners, threads and TLS context.
// SIGPIPE is ignored because SSL_write to a closed peer has no MSG_NOSIGNAL.
bool PlatformServer::Start(const PlatformServerOptions& options) {
  Stop();
  signal(SIGPIPE, SIG_IGN);
  options_ = options;
  request_log_ = std::make_unique<RequestLog>(options.request_log_path);
  stopping_ = false;

  std::string pki_dir = options.pki_dir;
  // Without a pki_dir a temporary folder is made; Stop removes it.
  if (pki_dir.empty()) {
    char pattern[] = "/tmp/jrn-platform-pki-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    pki_dir = temp_pki_dir_ = pattern;
  }
  std::vector<std::string> ips = options.addresses;
  if (!options.blackhole_address.empty()) ips.push_back(options.blackhole_address);
  TestPki pki;
  if (!GenerateTestPki(pki_dir, options.dns_names, ips, &pki,
                       options.certificate_seconds_left)) return false;
  ca_file_ = pki.ca_file;
  if (!MakeSigningKey()) return false;

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, pki.cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, pki.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    ERR_print_errors_fp(stderr);
    if (ctx) SSL_CTX_free(ctx);
    return false;
  }
  SSL_CTX_set_alpn_select_cb(ctx, &OnAlpnSelect, nullptr);
  ssl_ctx_ = ctx;

  // Stop then frees the TLS context and any temporary PKI folder made above.
  if (!OpenListeners(options)) {
    std::fprintf(stderr, "platform server: cannot listen on the given addresses\n");
    Stop();
    return false;
  }
  for (const Listener& listener : listeners_)
    accept_threads_.emplace_back(&PlatformServer::AcceptLoop, this, listener);
  return true;
}

// Each step empties what it closes, so a call with nothing started, or a second call, does nothing
// more.
void PlatformServer::Stop() {
  stopping_ = true;
  // Accept threads go first: they poll every 50 ms and see stopping_, and once they are joined no
  // new worker can be added.
  for (std::thread& t : accept_threads_) t.join();
  accept_threads_.clear();
  for (const Listener& l : listeners_) close(l.fd);
  listeners_.clear();
  for (int fd : blackhole_fds_) close(fd);
  blackhole_fds_.clear();
  std::vector<Worker> workers;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Shutting the sockets down wakes workers blocked in a read, a poll or the WebSocket echo.
    for (int fd : open_connections_) shutdown(fd, SHUT_RDWR);
    // Workers are joined outside lock_, since each Serve takes lock_ as it finishes; joining under
    // it would deadlock.
    workers.swap(workers_);
  }
  for (Worker& w : workers) w.thread.join();
  if (ssl_ctx_) {
    SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
    ssl_ctx_ = nullptr;
  }
  if (!temp_pki_dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(temp_pki_dir_, ignored);
    temp_pki_dir_.clear();
  }
}

// A 50 ms poll time-out lets the loop see stopping_ promptly; failed accepts are skipped.
void PlatformServer::AcceptLoop(Listener listener) {
  while (!stopping_.load()) {
    pollfd wait{listener.fd, POLLIN, 0};
    if (poll(&wait, 1, 50) <= 0) continue;
    int fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> hold(lock_);
    // Checked again under lock_, so no worker starts once Stop is under way.
    if (stopping_.load()) {
      close(fd);
      break;
    }
    // Finished workers are joined and removed here, so their threads do not pile up until Stop.
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    // The descriptor is listed before the worker starts, so Stop can shut it down at any point.
    open_connections_.push_back(fd);
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back(Worker{std::thread(&PlatformServer::Serve, this, fd, listener.tls,
                                          listener.address, done),
                              done});
  }
}

// Handles exactly one request on |fd|; |done| is set last, so AcceptLoop can join the thread
// without blocking.
void PlatformServer::Serve(int fd, bool tls, std::string local_address,
                           std::shared_ptr<std::atomic<bool>> done) {
  timeval timeout{kIoTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));

  SSL* ssl = nullptr;
  bool ready = true;
  std::string alpn_offered;
  if (tls) {
    ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
    SSL_set_app_data(ssl, &alpn_offered);
    SSL_set_fd(ssl, fd);
    const int handshake_delay = handshake_delay_ms_.load();
    if (handshake_delay > 0 && !SleepUnlessStopping(handshake_delay, stopping_)) {
      ready = false;
    } else if (SSL_accept(ssl) != 1) {
      ERR_clear_error();
      ready = false;
    }
  }
  {
    // After a failed handshake, the Connection gets no SSL object, so the SSL is freed here
    // instead and nothing is read.
    Connection connection(fd, ready ? ssl : nullptr);
    if (!ready && ssl) SSL_free(ssl);

    std::string head;
    char buffer[4096];
    // Reads until the blank line or the 64 KiB cap; a head without the blank line then fails below
    // even if it parses.
    while (ready && head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
      long n = connection.Read(buffer, sizeof(buffer));
      if (n <= 0) {
        ready = false;
        break;
      }
      head.append(buffer, static_cast<size_t>(n));
    }
    RequestRecord request;
    const size_t head_end = head.find("\r\n\r\n");
    if (ready && ParseRequestHead(head.substr(0, head_end), &request)) {
      ready = head_end != std::string::npos &&
              ReadBody(connection, head.substr(head_end + 4), &request);
    } else {
      ready = false;
    }
    if (ready) {
      request.tls = tls;
      request.alpn_offered = alpn_offered;
      request.local_address = local_address;
      {
        std::lock_guard<std::mutex> hold(lock_);
        // Recorded before any hold, so Requests and CountRequests already see held requests.
        requests_.push_back(request);
      }
      if (request_log_) request_log_->Append(request);
      // False when the client left or Stop began while the request was held; nothing is written
      // then.
      const bool answer = WaitIfHeld(request, fd);
      if (answer && IsWebSocketEcho(request)) {
        // A socket stays open while idle; Stop's shutdown ends it.
        timeval none{0, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof(none));
        WebSocketIo io{[&](char* data, size_t size) { return connection.Read(data, size); },
                       [&](const char* data, size_t size) { return connection.Write(data, size); }};
        ServeWebSocketEcho(request, io, stopping_);
        // The echo session is the whole answer; no HTTP reply follows.
        ready = false;
      }
      Reply reply = ready ? Dispatch(request) : Reply();
      bool go_on = answer && ready;
      if (reply.fault == Fault::kCloseBeforeReply) go_on = false;
      if (go_on && reply.fault == Fault::kDelay)
        go_on = SleepUnlessStopping(reply.delay_ms, stopping_);
      if (go_on && reply.fault == Fault::kBlackhole) {
        // Silent until the client gives up (anything it sends or its close
        // wakes the poll) or Stop.
        pollfd waiting{fd, POLLIN, 0};
        while (!stopping_.load() && poll(&waiting, 1, 100) == 0) {
        }
        go_on = false;
      }
      if (go_on) {
        // kHuge and kClaimLength announce huge_bytes; kClaimLength then sends the real body, so
        // the client gets fewer bytes than announced. kNoLength leaves the header out.
        const size_t length = reply.fault == Fault::kHuge || reply.fault == Fault::kClaimLength
                                  ? reply.huge_bytes
                                  : reply.body.size();
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                          ReasonPhrase(reply.status) + "\r\n";
        for (const auto& header : reply.headers)
          out += header.first + ": " + header.second + "\r\n";
        if (reply.fault != Fault::kNoLength)
          out += "Content-Length: " + std::to_string(length) + "\r\n";
        out += "Connection: close\r\n\r\n";
        if (connection.Write(out)) {
          // Bytes sent before a cut or stall, capped at the body size: fault_bytes 100 on a
          // 40-byte body sends 40.
          const size_t part = std::min(reply.fault_bytes, reply.body.size());
          if (reply.fault == Fault::kCloseMidBody) {
            // Half the body, rounded down: 5 of 11 bytes.
            connection.Write(reply.body.data(), reply.body.size() / 2);
          } else if (reply.fault == Fault::kCutAfter) {
            connection.Write(reply.body.data(), part);
          } else if (reply.fault == Fault::kStallAfter) {
            if (connection.Write(reply.body.data(), part)) {
              pollfd waiting{fd, POLLIN, 0};
              // Holds the connection after the partial body until the client sends or closes, or
              // Stop begins.
              while (!stopping_.load() && poll(&waiting, 1, 100) == 0) {
              }
            }
          } else if (reply.fault == Fault::kDrip) {
            // One byte per delay_ms: a 200-byte body at 10 ms takes about 2 s.
            for (char c : reply.body) {
              if (!SleepUnlessStopping(reply.delay_ms, stopping_) || !connection.Write(&c, 1))
                break;
            }
          } else if (reply.fault == Fault::kHuge) {
            // Filler bytes in 64 KiB writes, sent in place of the body, until huge_bytes are out,
            // Stop begins or a write fails.
            const std::string chunk(64 * 1024, 'x');
            size_t left = reply.huge_bytes;
            while (left > 0 && !stopping_.load()) {
              const size_t n = left < chunk.size() ? left : chunk.size();
              if (!connection.Write(chunk.data(), n)) break;
              left -= n;
            }
          } else {
            connection.Write(reply.body);
          }
        }
      }
    }
  }
  // Runs after the Connection scope, so the TLS shutdown happens before the descriptor closes.
  std::lock_guard<std::mutex> hold(lock_);
  for (size_t i = 0; i < open_connections_.size(); ++i) {
    if (open_connections_[i] == fd) {
      open_connections_.erase(open_connections_.begin() + static_cast<long>(i));
      break;
    }
  }
  shutdown(fd, SHUT_RDWR);
  close(fd);
  done->store(true);
}

// Preflights from an accepted origin are answered here and never reach handlers or the built-in
// routes.
Reply PlatformServer::Dispatch(const RequestRecord& request) {
  // The web client calls the API hosts from its own origin.
  auto origin = request.headers.find("origin");
  const bool cors = origin != request.headers.end() &&
                    IsWebClientOrigin(origin->second, options_.dns_names, https_port_, http_port_,
                                      options_.cors_origins);
  if (cors && IsPreflight(request)) return PreflightReply(request);
  Reply reply = Answer(request);
  if (cors) AddCorsHeaders(request, &reply);
  return reply;
}

// The longest registered prefix of the path wins: with /api and /api/getChannelConfig registered,
// /api/getChannelConfig/x goes to the second. The handler is copied under lock_ and called outside
// it, so it may call the server's setters.
Reply PlatformServer::Answer(const RequestRecord& request) {
  Handler handler;
  {
    std::lock_guard<std::mutex> hold(lock_);
    size_t best = 0;
    for (const auto& entry : handlers_) {
      if (request.path.compare(0, entry.first.size(), entry.first) == 0 &&
          entry.first.size() >= best) {
        best = entry.first.size();
        handler = entry.second;
      }
    }
  }
  if (handler) return handler(request);
  return BuiltIn(request);
}

// Returns true at once unless a hold predicate matches. A held request notes releases_ and waits
// for ReleaseHeld to change it, so one release frees every request held at that moment.
bool PlatformServer::WaitIfHeld(const RequestRecord& request, int fd) {
  uint64_t release;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!hold_ || !hold_(request)) return true;
    release = releases_;
    ++held_;
  }
  bool answer = false;
  while (!stopping_.load()) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (releases_ != release) {
        answer = true;
        break;
      }
    }
    // The client sends nothing more while it waits: anything readable is
    // its close, and a client gone is no longer held.
    pollfd waiting{fd, POLLIN, 0};
    // 20 ms steps; a readable or failed socket ends the wait, and the result is false.
    if (poll(&waiting, 1, 20) != 0) break;
  }
  std::lock_guard<std::mutex> hold(lock_);
  --held_;
  return answer;
}

// Applies to requests that arrive afterwards; requests already held keep waiting for ReleaseHeld.
void PlatformServer::HoldRequests(std::function<bool(const RequestRecord&)> which) {
  std::lock_guard<std::mutex> hold(lock_);
  hold_ = std::move(which);
}

// Clears the predicate, so later requests pass, and bumps releases_ to free every waiting one.
void PlatformServer::ReleaseHeld() {
  std::lock_guard<std::mutex> hold(lock_);
  hold_ = nullptr;
  ++releases_;
}

size_t PlatformServer::HeldCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return held_;
}

void PlatformServer::Handle(const std::string& path_prefix, Handler handler) {
  std::lock_guard<std::mutex> hold(lock_);
  handlers_[path_prefix] = std::move(handler);
}

void PlatformServer::ClearHandlers() {
  std::lock_guard<std::mutex> hold(lock_);
  handlers_.clear();
}

void PlatformServer::SetChannelReply(const Reply& reply) {
  std::lock_guard<std::mutex> hold(lock_);
  channel_reply_ = reply;
}

void PlatformServer::SetUpdateReply(const Reply& reply) {
  std::lock_guard<std::mutex> hold(lock_);
  update_reply_ = reply;
}

void PlatformServer::SetHealth(HealthToken token, const std::string& header_name) {
  std::lock_guard<std::mutex> hold(lock_);
  health_token_ = token;
  health_header_ = header_name;
}

// Replaces any earlier answer for |host|; SignD reads it.
void PlatformServer::SetDnsAnswer(const std::string& host,
                                  const std::vector<std::string>& ips) {
  std::lock_guard<std::mutex> hold(lock_);
  dns_answers_[host] = ips;
}

// A copy of every request recorded since the last ClearRequests.
std::vector<RequestRecord> PlatformServer::Requests() const {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

size_t PlatformServer::CountRequests(const std::string& path_prefix) const {
  std::lock_guard<std::mutex> hold(lock_);
  size_t count = 0;
  for (const RequestRecord& r : requests_)
    if (r.path.compare(0, path_prefix.size(), path_prefix) == 0) ++count;
  return count;
}

void PlatformServer::ClearRequests() {
  std::lock_guard<std::mutex> hold(lock_);
  requests_.clear();
}

}  // namespace jrn::standins
