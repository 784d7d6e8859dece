/*
 * Implements the echo server and the frame helpers that the proxy tests share. Start binds and
 * listens, and one accept thread hands each connection to a worker thread that runs Serve. Serve
 * reads up to the blank line that ends the request head, records the head, and answers 101 with
 * the computed accept value or 403. It then unmasks incoming frames, records and echoes data
 * frames, answers pings with pongs and mirrors a close. lock_ guards the recorded heads and
 * messages, the worker list and the open descriptors; Stop shuts these down before joining every
 * thread. ClientFrame and ReadServerFrame build and parse frames on the test's side.
 */
#include "tests/browser/websocket_echo_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace jrn::browser_test {

namespace {

// Loops because send may take only part of the buffer. MSG_NOSIGNAL makes a peer that has gone
// return an error instead of raising SIGPIPE; any error or zero-byte send gives false.
bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Searches a lowercased copy so the match ignores case, but returns the value from the original
// head so its case is kept; |name| must therefore be lowercase. A missing header gives an empty
// string.
std::string HeaderValue(const std::string& head, const std::string& name) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  const size_t at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return "";
  // Skips the CRLF (2) and the colon (1): for "connection" found at 10, the value starts at 10 + 3
  // + 10 = 23, and leading spaces are dropped after that. Heads passed by Serve end in a blank
  // line, so a closing CRLF is found.
  size_t begin = at + 3 + name.size();
  size_t end = head.find("\r\n", begin);
  while (begin < end && head[begin] == ' ') ++begin;
  return head.substr(begin, end - begin);
}

// Builds one frame with FIN set. A payload under 126 bytes keeps its length in the second byte;
// otherwise 126 and a two-byte big-endian length follow, so 300 bytes gives 0x7E 0x01 0x2C. With a
// mask, the mask bit is set, the four mask bytes follow, and payload byte i is XORed with mask[i %
// 4].
std::string Frame(const std::string& payload, int opcode, const unsigned char* mask) {
  std::string frame(1, static_cast<char>(0x80 | opcode));
  const char masked = mask ? static_cast<char>(0x80) : 0;
  if (payload.size() < 126) {
    frame += static_cast<char>(masked | static_cast<char>(payload.size()));
  } else {
    frame += static_cast<char>(masked | 126);
    frame += static_cast<char>((payload.size() >> 8) & 0xff);
    frame += static_cast<char>(payload.size() & 0xff);
  }
  if (!mask) return frame + payload;
  frame.append(reinterpret_cast<const char*>(mask), 4);
  for (size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return frame;
}

// One frame off the front of |bytes|: false until it is whole.
bool TakeFrame(std::string* bytes, int* opcode, std::string* payload) {
  if (bytes->size() < 2) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes->data());
  size_t length = b[1] & 0x7f;
  size_t at = 2;
  // A 126 length marker needs the two extended length bytes before the real length is known, so a
  // shorter buffer is not yet whole.
  if (length == 126) {
    if (bytes->size() < 4) return false;
    length = (static_cast<size_t>(b[2]) << 8) | b[3];
    at = 4;
  } else if (length == 127) {
    return false;  // not used by these tests
  }
  const bool masked = b[1] & 0x80;
  // The frame is whole only when the header, the optional four mask bytes and the payload are all
  // present. Until then |bytes| is left untouched for the next recv to extend.
  const size_t total = at + (masked ? 4 : 0) + length;
  if (bytes->size() < total) return false;
  *opcode = b[0] & 0x0f;
  payload->assign(*bytes, at + (masked ? 4 : 0), length);
  if (masked) {
    // The mask key sits at b[at] to b[at + 3], and XOR with it again undoes the client's masking.
    for (size_t i = 0; i < length; ++i) (*payload)[i] ^= static_cast<char>(b[at + i % 4]);
  }
  // Drops only this frame, so any following frames stay queued in |bytes|.
  bytes->erase(0, total);
  return true;
}

}  // namespace

// Appends the RFC 6455 GUID to the key, hashes it with SHA-1 and Base64-encodes the 20-byte
// digest. The 64 zeroed bytes hold the 28 encoded characters and the terminator that
// EVP_EncodeBlock writes.
std::string WebSocketEchoServer::AcceptFor(const std::string& key) {
  const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr);
  unsigned char encoded[64] = {};
  EVP_EncodeBlock(encoded, digest, static_cast<int>(size));
  return reinterpret_cast<char*>(encoded);
}

std::string ClientFrame(const std::string& payload, int opcode) {
  // A fixed mask keeps a test's bytes the same from run to run; TakeFrame undoes whatever key the
  // frame carries.
  const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
  return Frame(payload, opcode, mask);
}

bool ReadServerFrame(const std::string& bytes, std::string* payload) {
  // Works on a copy so the caller's buffer is not consumed. The opcode is dropped, so a close or
  // pong frame also yields its payload.
  std::string copy = bytes;
  int opcode = 0;
  return TakeFrame(&copy, &opcode, payload);
}

WebSocketEchoServer::~WebSocketEchoServer() { Stop(); }

// Binds the zeroed sockaddr with port 0, so the kernel picks a free port, which getsockname then
// reads back into port_. On any failure the socket is closed and listen_fd_ reset, so Stop later
// does nothing.
bool WebSocketEchoServer::Start(const std::string& address) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  socklen_t len = sizeof(addr);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  port_ = ntohs(addr.sin_port);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

// Shutting down the listening socket makes the blocked accept4 fail, so the accept thread sees
// stopping_ and returns; only after that join is workers_ final. Open connections are then shut
// down to end their recv calls. The worker list is swapped out under the lock so the joins run
// without it, because each worker takes lock_ as it finishes.
void WebSocketEchoServer::Stop() {
  if (listen_fd_ < 0) return;
  stopping_ = true;
  shutdown(listen_fd_, SHUT_RDWR);
  accept_thread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (int fd : open_) shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  close(listen_fd_);
  listen_fd_ = -1;
}

std::vector<std::string> WebSocketEchoServer::Heads() const {
  std::lock_guard<std::mutex> hold(lock_);
  return heads_;
}

std::vector<std::string> WebSocketEchoServer::Messages() const {
  std::lock_guard<std::mutex> hold(lock_);
  return messages_;
}

void WebSocketEchoServer::AcceptLoop() {
  while (!stopping_) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // A failed accept while running is retried; once stopping is set, it ends the loop.
      if (stopping_) return;
      continue;
    }
    // The lock is held while the worker is created. Its closing code also takes lock_, so it
    // cannot erase fd before fd has been added to open_.
    std::lock_guard<std::mutex> hold(lock_);
    open_.push_back(fd);
    workers_.emplace_back([this, fd] {
      Serve(fd);
      std::lock_guard<std::mutex> hold(lock_);
      // The descriptor is erased under the lock before it is closed, so Stop never shuts down a
      // number that was already closed and reused.
      open_.erase(std::find(open_.begin(), open_.end(), fd));
      close(fd);
    });
  }
}

void WebSocketEchoServer::Serve(int fd) {
  std::string data;
  char buffer[4096];
  // Bytes after the blank line stay in data, because the client may send its first frame in the
  // same read.
  while (data.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return;
    data.append(buffer, static_cast<size_t>(n));
  }
  const size_t head_end = data.find("\r\n\r\n") + 4;
  const std::string head = data.substr(0, head_end);
  data.erase(0, head_end);
  {
    std::lock_guard<std::mutex> hold(lock_);
    heads_.push_back(head);
  }
  const std::string key = HeaderValue(head, "sec-websocket-key");
  std::string connection = HeaderValue(head, "connection");
  std::transform(connection.begin(), connection.end(), connection.begin(), ::tolower);
  // Only a GET of /echo with a key and an upgrade token in Connection is switched. Anything else
  // gets 403, and the connection closes.
  if (head.rfind("GET /echo ", 0) != 0 || key.empty() ||
      connection.find("upgrade") == std::string::npos) {
    SendAll(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: 7\r\n\r\nrefused");
    return;
  }
  if (!SendAll(fd, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Accept: " + AcceptFor(key) + "\r\n\r\n")) {
    return;
  }
  for (;;) {
    int opcode = 0;
    std::string payload;
    // Handles every whole frame already buffered before reading more.
    while (TakeFrame(&data, &opcode, &payload)) {
      // A close (8) is answered with a close frame carrying the same payload, and the connection
      // ends.
      if (opcode == 8) {
        SendAll(fd, Frame(payload, 8, nullptr));
        return;
      }
      if (opcode == 9) {  // ping
        // Answered with a pong (10) carrying the same payload; pings are not recorded as messages.
        SendAll(fd, Frame(payload, 10, nullptr));
        continue;
      }
      {
        std::lock_guard<std::mutex> hold(lock_);
        messages_.push_back(payload);
      }
      // Every other frame is recorded and echoed unmasked with its own opcode; a send failure ends
      // the connection.
      if (!SendAll(fd, Frame(payload, opcode, nullptr))) return;
    }
    // When no whole frame is left, it reads more; end of stream or an error ends the connection.
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return;
    data.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace jrn::browser_test
