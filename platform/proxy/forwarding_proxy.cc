/*
 * Runs a loopback-only proxy that speaks HTTP (plain requests, CONNECT and WebSocket upgrades) and
 * SOCKS5 with a username and password, and forwards each admitted client to the host it asks for.
 * One accept thread (AcceptLoop) keeps unauthenticated connections in a bounded waiting list and
 * passes their bytes to Judge. Only connections that prove the secret and come from this process's
 * user reach Admit, which starts one worker thread per connection. A worker parses the request,
 * connects through OpenUpstream and ConnectTo, and copies bytes with Relay while registered in
 * open_, so CloseConnectionsFor can cut its tunnels by host. Stop writes one byte to a wake pipe
 * that most waits here poll, then joins the accept thread and every worker.
 */
#include "platform/proxy/forwarding_proxy.h"

#include "platform/proxy/peer_socket.h"
#include "platform/proxy/socks5.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <system_error>

namespace jrn::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 so a passed deadline makes poll return at once; a negative timeout would make poll
// wait forever.
int MillisLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Outcomes of ReadHead; ServeUpgrade maps each one to its own answer to the client.
enum class HeadRead { kDone, kTooLarge, kTimedOut, kStopped, kClosed };

// Reads from |fd| into |data| until it holds a whole head ("\r\n\r\n"),
// within |max_bytes| and |deadline|; Stop (|wake_fd| readable) ends it.
// |head_end| is where the head's blank line starts.
HeadRead ReadHead(int fd, int wake_fd, Clock::time_point deadline, size_t max_bytes,
                  std::string* data, size_t* head_end) {
  // The size limit is checked only while the blank line is still missing, so data may grow up to
  // one buffer past max_bytes before kTooLarge is returned.
  char buffer[4096];
  *head_end = data->find("\r\n\r\n");
  while (*head_end == std::string::npos) {
    if (data->size() > max_bytes) return HeadRead::kTooLarge;
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int n = poll(p, 2, MillisLeft(deadline));
    // Retrying keeps the same deadline, because MillisLeft recomputes what is left.
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return HeadRead::kTimedOut;
    // A poll error is treated like Stop, so the caller sends nothing more.
    if (n < 0 || (p[1].revents & POLLIN)) return HeadRead::kStopped;
    ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
    // poll can report readiness that recv then finds empty on a non-blocking socket; the loop
    // simply waits again.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return HeadRead::kClosed;
    data->append(buffer, static_cast<size_t>(got));
    *head_end = data->find("\r\n\r\n");
  }
  return HeadRead::kDone;
}

// Sockets are non-blocking: a peer that stops reading holds the sender at
// most |timeout_ms| per stall, and Stop (|wake_fd| readable) ends it at once.
bool SendAll(int fd, const char* data, size_t size, int wake_fd = -1, int timeout_ms = 10000) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a write to a peer that closed fail with an error instead of raising
    // SIGPIPE in the whole process.
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p[2] = {{fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
      // With no wake_fd only the first entry is polled, so a -1 descriptor never reaches poll.
      int ready = poll(p, wake_fd >= 0 ? 2 : 1, timeout_ms);
      if (ready < 0 && errno == EINTR) continue;
      // A timeout ends the send. With timeout_ms 0 this is a single try: a full send buffer fails
      // at once instead of blocking the caller.
      if (ready <= 0 || (wake_fd >= 0 && (p[1].revents & POLLIN))) return false;
      continue;
    }
    // A zero-byte send for a non-empty buffer counts as failure so the loop cannot spin.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool SendText(int fd, const std::string& text, int wake_fd = -1) {
  return SendAll(fd, text.data(), text.size(), wake_fd);
}

// |timeout_ms| 0: one try (the accept thread never waits on a client).
void Refuse(int fd, int status, int timeout_ms = 10000) {
  // Any status not listed below, 400 for one, keeps this reason.
  const char* reason = "Bad Request";
  std::string extra;
  switch (status) {
    case 405: reason = "Method Not Allowed"; break;
    case 407:
      reason = "Proxy Authentication Required";
      extra = "Proxy-Authenticate: Basic realm=\"launcher\"\r\n";
      break;
    case 408: reason = "Request Timeout"; break;
    case 411: reason = "Length Required"; break;
    case 431: reason = "Request Header Fields Too Large"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    case 505: reason = "HTTP Version Not Supported"; break;
  }
  // For example, 407 becomes "HTTP/1.1 407 Proxy Authentication Required", then the
  // Proxy-Authenticate line, then the length and close headers.
  const std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra +
                           "Content-Length: 0\r\nConnection: close\r\n\r\n";
  // The result is ignored; every caller closes the socket itself afterwards.
  SendAll(fd, text.data(), text.size(), -1, timeout_ms);
}

// ASCII-only lowering with no locale, so header names and hosts compare the same everywhere.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Strips only spaces and tabs; a value that is all blanks becomes empty.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The characters allowed in an HTTP token; method and header names must consist only of these.
bool IsTokenChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// No ':' is allowed, so a bare IPv6 address must come in brackets.
bool IsHostChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// "host:port" or "[v6]:port"; |default_port| when the port is missing (0:
// required).
bool ParseAuthority(const std::string& authority, int default_port, std::string* host,
                    int* port) {
  std::string h;
  std::string rest;
  // Bracketed form: "[::1]:8080" gives h "::1" and rest ":8080".
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    h = authority.substr(1, close - 1);
    // Only hex digits, ':' and '.' may appear inside the brackets; anything after ']' other than
    // ":port" fails at the port check below.
    if (h.empty() || h.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) {
      return false;
    }
    rest = authority.substr(close + 1);
  } else {
    // Splits at the first colon, so "a:b:c" leaves rest ":b:c", which the digit check rejects.
    size_t colon = authority.find(':');
    h = authority.substr(0, colon);
    rest = colon == std::string::npos ? "" : authority.substr(colon);
    // 253 is the longest a DNS name can be.
    if (h.empty() || h.size() > 253) return false;
    for (char c : h) {
      if (!IsHostChar(c)) return false;
    }
  }
  int p = default_port;
  if (!rest.empty()) {
    // One to five digits, so p cannot overflow int; "host:" and "host:123456" both fail here.
    if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
    // An explicit port replaces the default, so "host:0" is rejected below rather than falling
    // back.
    p = 0;
    for (size_t i = 1; i < rest.size(); ++i) {
      if (rest[i] < '0' || rest[i] > '9') return false;
      p = p * 10 + (rest[i] - '0');
    }
  }
  // With default_port 0 a missing port leaves p at 0 and fails here; "host:99999" passes the digit
  // loop but is rejected by this range check.
  if (p < 1 || p > 65535) return false;
  *host = h;
  *port = p;
  return true;
}

// Standard base64 with '=' padding, used to build the expected Basic credentials.
std::string Base64(const std::string& in) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Each full group of three bytes becomes four characters.
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                 (static_cast<unsigned char>(in[i + 1]) << 8) | static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // A one-byte tail becomes two characters plus "==", a two-byte tail three plus "="; for example
  // "ab" yields "YWI=".
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Compares in time that does not depend on where the texts differ.
bool SameSecret(const std::string& a, const std::string& b) {
  // A length mismatch is recorded up front, and the loop still runs over the whole of a.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  // Indexing b modulo its size keeps the reads inside b when a is longer.
  for (size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ b[i % (b.empty() ? 1 : b.size())];
  // An empty expected secret never matches anything.
  return diff == 0 && !b.empty();
}

// A connected socket to |address|:|port|, or -1 (|timed_out| tells why).
int ConnectTo(const std::string& address, int port, int timeout_ms, int wake_fd,
              bool* timed_out) {
  *timed_out = false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  // A name that does not resolve returns -1 with timed_out left false, which ServeHttp answers
  // with 502, not 504.
  if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return -1;
  // One deadline covers every address tried, so later addresses get only the time that is left.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int result = -1;
  for (addrinfo* ai = list; ai && result < 0; ai = ai->ai_next) {
    // Non-blocking, so the connect wait can be bounded by the deadline and cut short by Stop.
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) continue;
    // An immediate success, such as on loopback, needs no wait.
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      result = fd;
      break;
    }
    if (errno != EINPROGRESS) {
      close(fd);
      continue;
    }
    pollfd p[2] = {{fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
    int n;
    do {
      n = poll(p, 2, MillisLeft(deadline));
    } while (n < 0 && errno == EINTR);
    // Only a poll timeout sets timed_out; a refused connect does not.
    if (n == 0) *timed_out = true;
    int err = 0;
    socklen_t len = sizeof(err);
    // Being writable is not enough: SO_ERROR holds the connect's real outcome.
    if (n > 0 && (p[0].revents & (POLLOUT | POLLERR | POLLHUP)) &&
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
      result = fd;
    } else {
      close(fd);
    }
    // After a timeout, a poll error or Stop no further address is tried; a refused address moves
    // on to the next one.
    if (n <= 0 || (p[1].revents & POLLIN)) break;
  }
  freeaddrinfo(list);
  if (result >= 0) {
    int one = 1;
    // TCP_NODELAY keeps small relayed writes from being held back.
    setsockopt(result, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  }
  return result;
}

// Copies both ways until both sides ended, an error, Stop, or
// |idle_timeout_ms| without traffic. With |a_limit| >= 0 only that many
// more bytes are taken from |a|, and |b| ending ends the relay.
void Relay(int a, int b, int wake_fd, int idle_timeout_ms, long long a_limit) {
  char buffer[16384];
  // A limit of 0 means nothing more is read from a at all.
  bool a_open = a_limit != 0;  // a still sends
  bool b_open = true;
  while (a_open || b_open) {
    pollfd p[3] = {{a, static_cast<short>(a_open ? POLLIN : 0), 0},
                   {b, static_cast<short>(b_open ? POLLIN : 0), 0},
                   {wake_fd, POLLIN, 0}};
    // Each wait is bounded by the idle timeout, so a full idle period with no traffic in either
    // direction returns.
    int n = poll(p, 3, idle_timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || (p[2].revents & POLLIN)) return;
    for (int side = 0; side < 2; ++side) {
      if (!(p[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int from = side == 0 ? a : b;
      int to = side == 0 ? b : a;
      size_t want = sizeof(buffer);
      // Reads from a are capped at what the limit allows, so later bytes stay unread in a's
      // socket; a limit of 100 reads at most 100.
      if (side == 0 && a_limit >= 0 && static_cast<long long>(want) > a_limit) {
        want = static_cast<size_t>(a_limit);
      }
      ssize_t got = recv(from, buffer, want, 0);
      // Nothing to read on this side after all; the other side is still checked.
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        if (got < 0) return;
        // With a limit (a plain HTTP request), the upstream ending its answer ends the exchange:
        // the client gets end-of-stream and the relay stops.
        if (side == 1 && a_limit >= 0) {
          shutdown(a, SHUT_WR);
          return;
        }
        (side == 0 ? a_open : b_open) = false;
        shutdown(to, SHUT_WR);
        continue;
      }
      // A peer that stops reading holds the relay at most one idle timeout per stall.
      if (!SendAll(to, buffer, static_cast<size_t>(got), wake_fd, idle_timeout_ms)) return;
      if (side == 0 && a_limit >= 0) {
        a_limit -= got;
        // Once the request body is fully passed on, a is no longer read, but the upstream's answer
        // keeps flowing.
        if (a_limit == 0) a_open = false;
      }
    }
  }
}

}  // namespace

// Returns 0 with out filled in, or the HTTP status to refuse with.
int ParseProxyRequestHead(const std::string& head, ProxyRequestHead* out) {
  *out = ProxyRequestHead();
  bool websocket_uri = false;
  size_t line_end = head.find("\r\n");
  if (line_end == std::string::npos) return 400;
  const std::string line = head.substr(0, line_end);
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
  // The request line must have exactly two spaces: method, target, version.
  if (sp2 == std::string::npos || line.find(' ', sp2 + 1) != std::string::npos) return 400;
  out->method = line.substr(0, sp1);
  out->target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  out->version = line.substr(sp2 + 1);
  if (out->method.empty() || out->target.empty()) return 400;
  for (char c : out->method) {
    if (!IsTokenChar(c)) return 400;
  }
  for (char c : out->target) {
    // Spaces and control characters are not allowed in the target.
    if (c <= 0x20 || c == 0x7f) return 400;
  }
  if (out->version != "HTTP/1.1" && out->version != "HTTP/1.0") {
    // "HTTP/2.0" gives 505; a version not starting with "HTTP/" gives 400.
    return out->version.rfind("HTTP/", 0) == 0 ? 505 : 400;
  }

  if (out->method == "CONNECT") {
    // CONNECT needs "host:port" with an explicit port.
    if (!ParseAuthority(out->target, 0, &out->host, &out->port)) return 400;
  } else {
    // Only absolute http URIs (ws for a WebSocket handshake, as libsoup
    // sends it): the proxy never serves anything itself.
    const std::string target = Lower(out->target.substr(0, 7));
    const std::string scheme = target.rfind("ws://", 0) == 0 ? "ws://" : "http://";
    if (target.substr(0, scheme.size()) != scheme) return 400;
    websocket_uri = scheme == "ws://";
    std::string rest = out->target.substr(scheme.size());
    size_t slash = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, slash);
    // Userinfo in the URI is rejected.
    if (authority.find('@') != std::string::npos) return 400;
    // A missing port means 80 for both schemes.
    if (!ParseAuthority(authority, 80, &out->host, &out->port)) return 400;
    out->path = slash == std::string::npos ? "/" : rest.substr(slash);
    if (out->path[0] != '/') out->path = "/" + out->path;
    size_t hash = out->path.find('#');
    // The fragment is dropped before the request is forwarded.
    if (hash != std::string::npos) out->path.resize(hash);
  }

  bool connection_upgrade = false;
  bool upgrade_header = false;
  size_t pos = line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    // A header line with no CRLF after it is invalid; the head passed in must end with its blank
    // line.
    if (end == std::string::npos) return 400;
    if (end == pos) break;  // blank line ends the head
    const std::string header = head.substr(pos, end - pos);
    pos = end + 2;
    size_t colon = header.find(':');
    // A line with no colon, or an empty name, is invalid.
    if (colon == std::string::npos || colon == 0) return 400;
    const std::string name = header.substr(0, colon);
    for (char c : name) {
      if (!IsTokenChar(c)) return 400;
    }
    for (char c : header) {
      // Control characters other than tab are not allowed anywhere in the header line.
      if ((c >= 0 && c < 0x20 && c != '\t') || c == 0x7f) return 400;
    }
    const std::string key = Lower(name);
    const std::string value = Trim(header.substr(colon + 1));
    if (key == "proxy-authorization") {
      // A second Proxy-Authorization is rejected; the header is consumed here and never forwarded
      // upstream.
      if (!out->proxy_authorization.empty()) return 400;
      out->proxy_authorization = value;
      continue;
    }
    // Connection is consumed, not forwarded; only its "upgrade" token is kept, since ServeHttp
    // writes its own Connection header.
    if (key == "connection") {
      std::istringstream tokens(Lower(value));
      std::string token;
      while (std::getline(tokens, token, ',')) connection_upgrade |= Trim(token) == "upgrade";
      continue;
    }
    // These are dropped without being forwarded.
    if (key == "proxy-connection" || key == "keep-alive") continue;
    if (key == "host") out->has_host_header = true;
    if (key == "upgrade") upgrade_header = !value.empty();
    // Any Transfer-Encoding value marks the body as chunked; the header is still forwarded.
    if (key == "transfer-encoding") out->chunked_body = true;
    if (key == "content-length") {
      // At most 15 digits keeps stoll in range. A repeated Content-Length passes only with the
      // same value: "10" then "10" is fine, "10" then "12" is 400.
      if (value.empty() || value.size() > 15 || value.find_first_not_of("0123456789") != std::string::npos ||
          (out->content_length >= 0 && out->content_length != std::stoll(value))) {
        return 400;
      }
      out->content_length = std::stoll(value);
    }
    out->forward_headers.push_back(name + ": " + value);
  }
  // An upgrade needs both the Connection token and a non-empty Upgrade header, and never applies
  // to CONNECT.
  out->upgrade = out->method != "CONNECT" && connection_upgrade && upgrade_header;
  if (websocket_uri && !out->upgrade) return 400;
  return 0;
}

// A connection waiting in the accept thread: stage says what is expected next, and data holds
// received bytes not yet used.
struct ForwardingProxy::Pending {
  enum class Stage { kFirstByte, kHttpHead, kSocksGreeting, kSocksCredentials };
  int fd;
  Clock::time_point deadline;
  Stage stage = Stage::kFirstByte;
  std::string data;
};

ForwardingProxy::ForwardingProxy() = default;

ForwardingProxy::~ForwardingProxy() { Stop(); }

bool ForwardingProxy::Start(const ForwardingProxyOptions& options) {
  // Refuses a second Start, and credentials that are empty or longer than 255 bytes.
  if (listen_fd_ >= 0 || options.username.empty() || options.password.empty() ||
      options.username.size() > 255 || options.password.size() > 255) {
    return false;
  }
  options_ = options;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Loopback only; port 0 lets the kernel pick a free port, which getsockname reads back into
  // addr.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  // A deep backlog: a burst of strangers' connects must not fill it before
  // the accept thread drains it.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 4096) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    close(fd);
    return false;
  }
  // A connection is accepted once its first bytes came (every client the
  // proxy serves speaks first): connects that never send, or close at once,
  // stay in the kernel and never reach the accept thread.
  int defer_seconds = std::max(1, options_.unauthenticated_head_timeout_ms / 1000);
  // The result is ignored; without the option, silent connects simply reach the waiting list and
  // time out there.
  setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds, sizeof(defer_seconds));
  port_ = ntohs(addr.sin_port);
  listen_fd_ = fd;
  // Every field is set before the thread starts, since AcceptLoop reads them.
  stopping_ = false;
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void ForwardingProxy::Stop() {
  // A second Stop, or Stop after a failed Start, does nothing.
  if (listen_fd_ < 0) return;
  stopping_ = true;
  char one = 1;
  (void)!write(wake_pipe_[1], &one, 1);
  // The accept thread goes first because only it adds workers; once it is joined, workers_ can
  // only shrink.
  if (accept_thread_.joinable()) accept_thread_.join();
  std::list<Worker> workers;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Swapped under the lock and joined outside it, so no thread waits on lock_ while the joins
    // run.
    workers.swap(workers_);
  }
  for (auto& w : workers) w.thread.join();
  // Closed only after every thread has been joined, since workers poll wake_pipe_[0].
  close(listen_fd_);
  close(wake_pipe_[0]);
  close(wake_pipe_[1]);
  listen_fd_ = -1;
  wake_pipe_[0] = wake_pipe_[1] = -1;
  port_ = 0;
}

void ForwardingProxy::ReapFinished() {
  std::list<Worker> finished;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      // A worker sets done as its last step, so the join below returns quickly.
      if (it->done->load()) {
        // it++ moves on before splice moves the node, so the loop's iterator stays valid.
        finished.splice(finished.end(), workers_, it++);
      } else {
        ++it;
      }
    }
  }
  for (auto& w : finished) w.thread.join();
}

void ForwardingProxy::AcceptLoop() {
  // Connections that have not yet proved the secret; order maps each poll entry from index 2 on
  // back to its element.
  std::list<Pending> pending;
  std::vector<pollfd> polled;
  std::vector<std::list<Pending>::iterator> order;
  while (!stopping_) {
    polled.assign({{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}});
    order.clear();
    // Waiting at most one second makes finished workers get reaped even while nothing arrives.
    auto next_deadline = Clock::now() + std::chrono::seconds(1);
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      polled.push_back({it->fd, POLLIN, 0});
      order.push_back(it);
      if (it->deadline < next_deadline) next_deadline = it->deadline;
    }
    int n = poll(polled.data(), polled.size(), MillisLeft(next_deadline));
    ReapFinished();
    if (n < 0 && errno == EINTR) continue;
    // A poll error or the wake pipe ends the loop.
    if (n < 0 || (polled[1].revents & POLLIN)) break;
    for (size_t i = 0; i < order.size(); ++i) {
      Pending& p = *order[i];
      // Counted out before any answer goes: a client that has its answer
      // sees the count without it.
      --unauthenticated_;
      bool finished = false;
      if (polled[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[4096];
        ssize_t got = recv(p.fd, buffer, sizeof(buffer), 0);
        if (got > 0) {
          p.data.append(buffer, static_cast<size_t>(got));
          // Judge returns true once it has closed or admitted the socket; either way it leaves the
          // list.
          finished = Judge(&p);
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
          close(p.fd);
          finished = true;
        }
      } else if (Clock::now() >= p.deadline) {
        if (p.stage == Pending::Stage::kHttpHead) Refuse(p.fd, 408, 0);
        close(p.fd);
        finished = true;
      }
      if (finished) {
        pending.erase(order[i]);
      } else {
        // Still waiting, so it is counted back in.
        ++unauthenticated_;
      }
    }
    // Accepting comes after the reads, so connections accepted now are first polled on the next
    // turn.
    if (polled[0].revents & POLLIN) AcceptWaiting(&pending);
  }
  // The counter is brought back to what it was before these connections were added.
  for (const Pending& p : pending) close(p.fd);
  unauthenticated_ -= static_cast<int>(pending.size());
}

void ForwardingProxy::AcceptWaiting(std::list<Pending>* pending) {
  // A batch of at most half the waiting room: a connection accepted now is
  // read at the next turn, before a burst of others can push it out.
  const int batch = std::max(1, options_.max_unauthenticated / 2);
  for (int i = 0; i < batch && !stopping_; ++i) {
    // Fails, ending the batch, once the kernel queue is empty.
    int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return;
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // Most clients have sent their first bytes by now (the engine sends its
    // credentials at once): judged right away, and a connection already
    // closed never waits.
    Pending arrived;
    arrived.fd = client;
    arrived.deadline =
        Clock::now() + std::chrono::milliseconds(options_.unauthenticated_head_timeout_ms);
    char buffer[4096];
    ssize_t got = recv(client, buffer, sizeof(buffer), 0);
    // Closed at once or failed: never enters the waiting list.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      close(client);
      continue;
    }
    if (got > 0) {
      arrived.data.assign(buffer, static_cast<size_t>(got));
      // Judged on these first bytes; a true result means it was already closed or admitted.
      if (Judge(&arrived)) continue;
    }
    // The oldest waiting connection makes room: a stranger that holds back
    // is the one to go.
    if (static_cast<int>(pending->size()) >= options_.max_unauthenticated) {
      close(pending->front().fd);
      pending->pop_front();
      // The evicted connection leaves the count before the new one joins it.
      --unauthenticated_;
    }
    ++unauthenticated_;
    pending->push_back(std::move(arrived));
  }
}

bool ForwardingProxy::Judge(Pending* p) {
  using Stage = Pending::Stage;
  if (p->stage == Stage::kFirstByte) {
    // A first byte of 5 starts the SOCKS path; anything else is read as an HTTP head.
    p->stage = p->data[0] == 5 ? Stage::kSocksGreeting : Stage::kHttpHead;
  }
  size_t used = 0;
  if (p->stage == Stage::kSocksGreeting) {
    bool offers_password = false;
    switch (ReadSocks5Greeting(p->data, &used, &offers_password)) {
      // Too few bytes yet: the connection keeps waiting in the accept thread.
      case Socks5Read::kShort: return false;
      case Socks5Read::kBad: close(p->fd); return true;
      case Socks5Read::kDone: break;
    }
    if (!offers_password) {
      ++credentials_refused_;
      // The refusal is sent with a single try, so the accept thread never blocks on a client.
      SendAll(p->fd, "\x05\xff", 2, -1, 0);
      close(p->fd);
      return true;
    }
    SendAll(p->fd, "\x05\x02", 2, -1, 0);
    // The greeting's bytes are dropped; credentials sent with it are read on the same call.
    p->data.erase(0, used);
    p->stage = Stage::kSocksCredentials;
  }
  if (p->stage == Stage::kSocksCredentials) {
    std::string username;
    std::string password;
    switch (ReadSocks5Credentials(p->data, &used, &username, &password)) {
      case Socks5Read::kShort: return false;
      case Socks5Read::kBad: close(p->fd); return true;
      case Socks5Read::kDone: break;
    }
    // Both comparisons always run, so the time taken does not show which one failed.
    const bool user_ok = SameSecret(username, options_.username);
    if (!(SameSecret(password, options_.password) && user_ok)) {
      ++credentials_refused_;
      SendAll(p->fd, "\x01\x01", 2, -1, 0);
      close(p->fd);
      return true;
    }
    // FromAnotherUser has already closed the socket when it returns true.
    if (FromAnotherUser(p->fd)) return true;
    SendAll(p->fd, "\x01\x00", 2, -1, 0);
    // Bytes after the credentials, such as an early connect request, go on to ServeSocks.
    Admit(p->fd, {true, "", p->data.substr(used)});
    return true;
  }
  // An HTTP request head.
  const size_t head_end = p->data.find("\r\n\r\n");
  // No blank line yet and still within the limit: wait for more.
  if (head_end == std::string::npos && p->data.size() <= options_.max_head_bytes) return false;
  // With max_head_bytes 8192, a head whose end, counting the blank line, passes 8192 bytes gets
  // 431.
  if (head_end == std::string::npos || head_end + 4 > options_.max_head_bytes) {
    Refuse(p->fd, 431, 0);
    close(p->fd);
    return true;
  }
  // The head keeps its blank line, which ParseProxyRequestHead needs to see its end.
  const std::string head = p->data.substr(0, head_end + 4);
  ProxyRequestHead request;
  int status = ParseProxyRequestHead(head, &request);
  // A plain request's body must have a known length (see ServeHttp).
  if (!status && request.method != "CONNECT" && request.chunked_body) status = 411;
  // What follows an upgrade's head is the new protocol's, never a body.
  if (!status && request.upgrade && request.content_length > 0) status = 400;
  const std::string expected = "Basic " + Base64(options_.username + ":" + options_.password);
  // Credentials are checked only after the head parsed, so a malformed request gets 400, not 407.
  if (!status && !SameSecret(request.proxy_authorization, expected)) {
    ++credentials_refused_;
    status = 407;
  }
  if (status) {
    Refuse(p->fd, status, 0);
    close(p->fd);
    return true;
  }
  if (FromAnotherUser(p->fd)) return true;
  Admit(p->fd, {false, head, p->data.substr(head_end + 4)});
  return true;
}

bool ForwardingProxy::FromAnotherUser(int client) {
  // Asked only of connections that proved the secret: a netlink round trip
  // for every stranger would slow the accept thread under a flood.
  PeerSocket peer;
  // Admitted only when the peer lookup succeeds and shows the same uid as this process.
  if (LookUpPeerSocket(client, &peer) && peer.uid == getuid()) return false;
  // Counted only when the lookup filled in an inode; the socket is closed either way.
  if (peer.inode != 0) ++other_users_refused_;
  close(client);
  return true;
}

void ForwardingProxy::Admit(int client, Admitted admitted) {
  const bool socks = admitted.socks;
  // SOCKS clients get the 10-byte failure reply, HTTP clients 503.
  auto turn_away = [&] {
    if (socks) {
      SendAll(client, Socks5ConnectReply(kSocks5Failure).data(), 10, -1, 0);
    } else {
      Refuse(client, 503, 0);
    }
    close(client);
  };
  // Only the accept thread calls Admit, so the check and the increment cannot race with another
  // admit; workers only decrement.
  if (active_.load() >= options_.max_connections) return turn_away();
  ++active_;
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Held in a shared_ptr so the lambda stays copyable, as std::function needs.
  auto shared = std::make_shared<Admitted>(std::move(admitted));
  std::function<void()> serve = [this, client, shared, done] {
    if (shared->socks) {
      ServeSocks(client, std::move(shared->rest));
    } else {
      ServeHttp(client, *shared);
    }
    // The worker closes the client, then lowers the count; done is set last, so ReapFinished joins
    // only a thread that is finishing.
    close(client);
    --active_;
    *done = true;
  };
  try {
    // start_thread, when set, decides how the worker thread is created.
    std::thread thread = options_.start_thread ? options_.start_thread(std::move(serve))
                                               : std::thread(std::move(serve));
    std::lock_guard<std::mutex> hold(lock_);
    workers_.push_back({std::move(thread), done});
  } catch (const std::system_error&) {
    // Out of threads: this connection is turned away, the proxy goes on.
    --active_;
    turn_away();
  }
}

int ForwardingProxy::OpenUpstream(const std::string& host, int port, std::string* address,
                                  bool* timed_out) {
  *timed_out = false;
  *address = options_.resolve ? options_.resolve(host) : std::string();
  // A resolver that is missing or returns empty leaves the host name for getaddrinfo.
  if (address->empty()) *address = host;
  // During Stop no new upstream connection is started.
  if (stopping_) return -1;
  return ConnectTo(*address, port, options_.connect_timeout_ms, wake_pipe_[0], timed_out);
}

void ForwardingProxy::Tunnel(const std::string& host, int client, int upstream,
                             const std::string& early, long long client_limit) {
  const int wake = wake_pipe_[0];
  std::list<Open>::iterator registered;
  {
    std::lock_guard<std::mutex> hold(open_lock_);
    // Registered under the lowered host so CloseConnectionsFor can find it; it is removed again
    // when the relay ends.
    registered = open_.insert(open_.end(), {Lower(host), client, upstream});
  }
  // Bytes the client sent ahead go upstream before relaying starts; if that fails there is no
  // relay.
  bool ok = early.empty() || SendText(upstream, early, wake);
  if (ok) Relay(client, upstream, wake, options_.idle_timeout_ms, client_limit);
  {
    std::lock_guard<std::mutex> hold(open_lock_);
    open_.erase(registered);
  }
}

void ForwardingProxy::ServeSocks(int client, std::string data) {
  const int wake = wake_pipe_[0];
  std::string host;
  int port = 0;
  size_t used = 0;
  // One deadline covers the whole connect request, however many reads it takes.
  const auto deadline = Clock::now() + std::chrono::milliseconds(options_.head_timeout_ms);
  for (;;) {
    Socks5Read read = ReadSocks5Connect(data, &used, &host, &port);
    if (read == Socks5Read::kDone) break;
    // A request still incomplete after 512 bytes is given up on.
    if (read == Socks5Read::kBad || data.size() > 512) {
      SendAll(client, Socks5ConnectReply(kSocks5Failure).data(), 10, wake, 0);
      return;
    }
    pollfd p[2] = {{client, POLLIN, 0}, {wake, POLLIN, 0}};
    int n = poll(p, 2, MillisLeft(deadline));
    if (n < 0 && errno == EINTR) continue;
    // A timeout or Stop ends the connection without a reply.
    if (n <= 0 || (p[1].revents & POLLIN)) return;
    char buffer[512];
    ssize_t got = recv(client, buffer, sizeof(buffer), 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;
    data.append(buffer, static_cast<size_t>(got));
  }
  // Whatever the client sent after its connect request.
  std::string early = data.substr(used);
  std::string address;
  bool timed_out = false;
  int upstream = OpenUpstream(host, port, &address, &timed_out);
  if (upstream < 0) {
    // During Stop the client gets no reply, only the close.
    if (!stopping_) {
      const std::string reply =
          Socks5ConnectReply(timed_out ? kSocks5TimedOut : kSocks5HostUnreachable);
      SendText(client, reply, wake);
    }
    return;
  }
  if (SendText(client, Socks5ConnectReply(kSocks5Succeeded), wake)) {
    // The client speaks first on every protocol the engine tunnels; a TLS
    // handshake waits for the certificate check, as a CONNECT's answer does.
    while (early.empty() && !stopping_) {
      pollfd p[2] = {{client, POLLIN, 0}, {wake, POLLIN, 0}};
      int n = poll(p, 2, options_.idle_timeout_ms);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || (p[1].revents & POLLIN)) break;
      char buffer[16384];
      ssize_t got = recv(client, buffer, sizeof(buffer), 0);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) break;
      early.assign(buffer, static_cast<size_t>(got));
    }
    // before_tunnel runs only when the first byte is 0x16, after the upstream is connected and
    // before any client byte reaches it.
    if (!early.empty() && early[0] == 0x16 && options_.before_tunnel && !stopping_) {
      options_.before_tunnel(host, port, address);
    }
    // A client that never sends anything gets no tunnel.
    if (!early.empty() && !stopping_) Tunnel(host, client, upstream, early, -1);
  }
  // The upstream is closed here; the client socket is closed by the worker in Admit.
  close(upstream);
}

void ForwardingProxy::ServeHttp(int client, const Admitted& admitted) {
  const int wake = wake_pipe_[0];
  ProxyRequestHead request;
  // Judge already parsed this same head, so this normally succeeds; the fields are rebuilt from
  // the raw head kept in Admitted.
  if (ParseProxyRequestHead(admitted.head, &request) != 0) return Refuse(client, 400);
  const std::string& rest = admitted.rest;
  // For CONNECT, before_tunnel runs before connecting, with the address resolved the same way
  // OpenUpstream resolves it.
  if (request.method == "CONNECT" && options_.before_tunnel) {
    std::string address = options_.resolve ? options_.resolve(request.host) : std::string();
    if (address.empty()) address = request.host;
    if (stopping_) return;
    options_.before_tunnel(request.host, request.port, address);
    if (stopping_) return;
  }
  std::string address;
  bool timed_out = false;
  int upstream = OpenUpstream(request.host, request.port, &address, &timed_out);
  if (upstream < 0) {
    // 504 only when the connect wait ran out; name resolution or refusal gives 502.
    if (!stopping_) Refuse(client, timed_out ? 504 : 502);
    return;
  }

  bool ok;
  long long client_limit = -1;
  if (request.method == "CONNECT") {
    ok = SendText(client, "HTTP/1.1 200 Connection established\r\n\r\n", wake);
  } else {
    // One request per connection: the next one may be for another host.
    std::string forward = request.method + " " + request.path + " " + request.version + "\r\n";
    if (!request.has_host_header) {
      std::string host = request.host.find(':') != std::string::npos ? "[" + request.host + "]"
                                                                     : request.host;
      forward += "Host: " + host + (request.port == 80 ? "" : ":" + std::to_string(request.port)) +
                 "\r\n";
    }
    for (const auto& h : request.forward_headers) forward += h + "\r\n";
    // The dropped Connection header is replaced by one the proxy chooses.
    forward += request.upgrade ? "Connection: Upgrade\r\n\r\n" : "Connection: close\r\n\r\n";
    ok = SendText(upstream, forward, wake);
    if (ok && request.upgrade) {
      std::list<Open>::iterator registered;
      {
        std::lock_guard<std::mutex> hold(open_lock_);
        registered = open_.insert(open_.end(), {Lower(request.host), client, upstream});
      }
      ServeUpgrade(client, upstream, rest);
      {
        std::lock_guard<std::mutex> hold(open_lock_);
        open_.erase(registered);
      }
      // Setting ok false skips the tunnel below; ServeUpgrade already did the relaying.
      ok = false;  // done
    }
    // Only this request's body goes on; what follows it is not this host's.
    client_limit = request.content_length < 0 ? 0 : request.content_length;
  }
  std::string early = rest;
  // Bytes past the body are cut; with content_length 100 and 140 bytes already received, 100 go on
  // and the limit becomes 0.
  if (client_limit >= 0 && static_cast<long long>(early.size()) > client_limit) {
    early.resize(static_cast<size_t>(client_limit));
  }
  // With content_length 100 and 40 bytes received, early is 40 and the limit becomes 60; a limit
  // of 0 stays 0 and -1 for CONNECT is left alone.
  if (client_limit > 0) client_limit -= static_cast<long long>(early.size());
  if (ok) Tunnel(request.host, client, upstream, early, client_limit);
  close(upstream);
}

void ForwardingProxy::ServeUpgrade(int client, int upstream, const std::string& early) {
  const int wake = wake_pipe_[0];
  // The server's answer head decides: 101 switches this connection to a
  // tunnel; anything else ends it (the next request may be for another host).
  std::string data;
  size_t head_end = std::string::npos;
  const auto deadline = Clock::now() + std::chrono::milliseconds(options_.head_timeout_ms);
  // A head that grows too large or a closed upstream gives 502, a timeout 504, and Stop no answer.
  switch (ReadHead(upstream, wake, deadline, options_.max_head_bytes, &data, &head_end)) {
    case HeadRead::kDone: break;
    case HeadRead::kTooLarge:
    case HeadRead::kClosed: return Refuse(client, 502);
    case HeadRead::kTimedOut: return Refuse(client, 504);
    case HeadRead::kStopped: return;
  }
  std::string status_line = data.substr(0, data.find("\r\n"));
  // "HTTP/1.1 101 ...": the version, a space, three digits.
  if (status_line.size() < 12 || status_line.rfind("HTTP/1.", 0) != 0 || status_line[8] != ' ' ||
      status_line.find_first_not_of("0123456789", 9) < 12) {
    return Refuse(client, 502);
  }
  if (status_line.compare(9, 3, "101") != 0) {
    // Control characters are blanked so the forwarded status line cannot carry extra header lines;
    // only the status line is passed on.
    for (char& c : status_line) {
      if ((c >= 0 && c < 0x20) || c == 0x7f) c = ' ';
    }
    SendText(client, status_line + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", wake);
    return;
  }
  // The whole head goes to the client, with any bytes the server sent after it.
  if (!SendText(client, data, wake)) return;
  // Bytes the client sent ahead go upstream only after the server switched protocols.
  if (!early.empty() && !SendText(upstream, early, wake)) return;
  Relay(client, upstream, wake, options_.idle_timeout_ms, -1);
}

void ForwardingProxy::CloseConnectionsFor(const std::string& host) {
  // Lowered the same way Tunnel and ServeHttp store hosts, so the match ignores case.
  const std::string name = Lower(host);
  std::lock_guard<std::mutex> hold(open_lock_);
  for (const Open& open : open_) {
    if (open.host != name) continue;
    // shutdown, not close: the worker that owns both sockets sees its relay end and closes them
    // itself.
    shutdown(open.client_fd, SHUT_RDWR);
    shutdown(open.upstream_fd, SHUT_RDWR);
  }
}

}  // namespace jrn::platform
