// The stand-in as a web host: what a browser gets for a site's files,
// byte ranges, CORS for the web client's origins and the WebSocket echo,
// over real loopback sockets, malformed requests included.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "standins/platform_server/websocket_echo.h"
#include "tests/support/temp_dir.h"

namespace jrn::test {
namespace {

using standins::PlatformServer;

// One parsed HTTP answer. A header sent several times keeps its last value, while
// allow_origin_lines counts every occurrence.
struct Answer {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  int allow_origin_lines = 0;                  // browsers refuse more than one
  std::string body;
};

// A plain TCP connection to the stand-in's HTTP port.
class Client {
 public:
  // Connects to kApiAddress on the given port. The 10-second receive time-out bounds every recv,
  // so a silent server ends reads instead of blocking a test.
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, standins::kApiAddress, &address.sin_addr);
    timeval timeout{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~Client() { close(fd_); }
  bool connected() const { return connected_; }
  bool Send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into a failed send rather than a SIGPIPE.
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<long>(bytes.size());
  }
  // Reads until |bytes| holds |done|'s wish, or the peer closes.
  std::string ReadUntil(const std::function<bool(const std::string&)>& done) {
    char chunk[4096];
    // The condition is checked before each read, on everything buffered so far. Bytes left from
    // earlier calls stay in in_ and count too.
    while (!done(in_)) {
      const long n = recv(fd_, chunk, sizeof(chunk), 0);
      // Zero means the peer closed. A negative value covers errors and the receive time-out.
      if (n <= 0) break;
      in_.append(chunk, static_cast<size_t>(n));
    }
    return in_;
  }
  std::string& buffer() { return in_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string in_;
};

// With no blank line, the answer comes back with status 0 and no headers. The status code is the
// three characters after "HTTP/1.1 ", at offset 9.
Answer Parse(const std::string& raw) {
  Answer answer;
  const size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return answer;
  answer.body = raw.substr(end + 4);
  size_t at = raw.find("\r\n");
  answer.status = std::atoi(raw.substr(9, 3).c_str());
  // at marks the CRLF before each header line. The loop stops at the blank line, which ends the
  // headers.
  while (at < end) {
    const size_t next = raw.find("\r\n", at + 2);
    const std::string line = raw.substr(at + 2, next - at - 2);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The value starts at the first non-space after the colon.
      answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      if (name == "access-control-allow-origin") ++answer.allow_origin_lines;
    }
    at = next;
  }
  return answer;
}

class PlatformServerWebTest : public ::testing::Test {
 protected:
  // The uppercase .JPG and the extension-less file test how content types are chosen from names.
  void SetUp() override {
    site_.Write("site/index.html", "<p>hi</p>");
    site_.Write("site/photo.JPG", "jpeg");
    site_.Write("site/logo.svg", "<svg/>");
    site_.Write("site/font.woff2", "wOF2");
    site_.Write("site/clip.mp4", "0123456789");
    site_.Write("site/noext", "x");
    auto options = standins::StandardServerOptions();
    options.static_dir = site_.File("site");
    // One origin outside the server's own hosts is allowed for CORS.
    options.cors_origins = {"https://partner.example"};
    ASSERT_TRUE(server_.Start(options));
  }

  Answer Request(const std::string& head) {
    Client client(server_.http_port());
    EXPECT_TRUE(client.connected());
    client.Send(head);
    // The condition is never met, so reading lasts until the server closes or the receive
    // time-out.
    return Parse(client.ReadUntil([](const std::string&) { return false; }));
  }
  Answer Get(const std::string& path, const std::string& extra = "") {
    return Request("GET " + path + " HTTP/1.1\r\nHost: web.platform.test\r\n" + extra + "\r\n");
  }
  // The web client's origin on the HTTPS port, which the server allows for CORS.
  std::string WebOrigin() const {
    return "https://web.platform.test:" + std::to_string(server_.https_port());
  }

  TempDir site_;
  PlatformServer server_;
};

// Types follow the extension regardless of case, and a name without one is sent as
// application/octet-stream. Every file advertises byte ranges.
TEST_F(PlatformServerWebTest, FilesGoOutWithTheTypeTheirNameSays) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"}, {"/photo.JPG", "image/jpeg"},
      {"/logo.svg", "image/svg+xml"},              {"/font.woff2", "font/woff2"},
      {"/clip.mp4", "video/mp4"},                  {"/noext", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Answer answer = Get(c.path);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers["content-type"], c.type);
    EXPECT_EQ(answer.headers["accept-ranges"], "bytes");
  }
}

// clip.mp4 is 10 bytes. bytes=-3 means the last three, 7 to 9, and an end past the file is
// clipped: 8-100 gives 8 to 9. A start at 10 is past the end and gets 416.
TEST_F(PlatformServerWebTest, RangesAnswerTheAskedBytesAndRefuseBeyondTheEnd) {
  const struct {
    const char* range;
    int status;
    const char* body;
    const char* content_range;
  } cases[] = {
      {"bytes=2-5", 206, "2345", "bytes 2-5/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=8-100", 206, "89", "bytes 8-9/10"},
      {"bytes=-50", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      // Malformed, several ranges, another unit: the whole file.
      {"bytes=5-2", 200, "0123456789", ""},
      {"bytes=1-2,4-5", 200, "0123456789", ""},
      {"items=0-1", 200, "0123456789", ""},
      {"bytes=x-", 200, "0123456789", ""},
      {"bytes=-0", 200, "0123456789", ""},
      {"bytes=99999999999999999999-", 200, "0123456789", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    Answer answer = Get("/clip.mp4", std::string("Range: ") + c.range + "\r\n");
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(answer.headers["content-range"], c.content_range);
    // Content-Length must match the body actually sent, 0 for the 416 answer.
    EXPECT_EQ(answer.headers["content-length"], std::to_string(std::string(c.body).size()));
  }
}

// Allowed: the web host on the server's HTTPS or HTTP port, the api.test host on the HTTPS port,
// and the configured partner. Another port, another host, "null" and an origin with a tab are
// refused.
TEST_F(PlatformServerWebTest, CorsAnswersTheWebClientsOriginsOnly) {
  const std::string api = "/api/getChannelConfig";
  const struct {
    std::string origin;
    bool allowed;
  } cases[] = {
      {WebOrigin(), true},
      {"http://web.platform.test:" + std::to_string(server_.http_port()), true},
      {"https://api.test.platform.test:" + std::to_string(server_.https_port()), true},
      {"https://partner.example", true},
      {"https://web.platform.test", false},                    // another port
      {"https://evil.example:" + std::to_string(server_.https_port()), false},
      {"https://a.b.platform.test:" + std::to_string(server_.https_port()), false},
      {"null", false},
      {"https://web.platform.test:" + std::to_string(server_.https_port()) + "\tx", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    Answer get = Get(api, "Origin: " + c.origin + "\r\n");
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.headers.count("access-control-allow-origin"), c.allowed ? 1u : 0u);
    // The preflight asks for three headers. The last one contains a space, which no valid header
    // name can, and the checks below expect only the other two to be echoed.
    Answer preflight = Request(
        "OPTIONS " + api + " HTTP/1.1\r\nHost: api.platform.test\r\nOrigin: " + c.origin +
        "\r\nAccess-Control-Request-Method: POST\r\n"
        "Access-Control-Request-Headers: content-type, x-token, bad header\r\n\r\n");
    // A refused origin gets no allow-origin on the preflight either, and its other fields are not
    // checked.
    if (!c.allowed) {
      EXPECT_EQ(preflight.headers.count("access-control-allow-origin"), 0u);
      continue;
    }
    // An allowed origin is echoed exactly, not replaced by "*", and credentials are allowed with
    // it.
    EXPECT_EQ(get.headers["access-control-allow-origin"], c.origin);
    EXPECT_EQ(get.headers["access-control-allow-credentials"], "true");
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.headers["access-control-allow-origin"], c.origin);
    EXPECT_EQ(preflight.headers["access-control-allow-headers"], "content-type, x-token");
    EXPECT_NE(preflight.headers["access-control-allow-methods"].find("POST"), std::string::npos);
  }
}

// When a route sets Access-Control-Allow-Origin itself, the server adds none of its own, so a
// browser sees one line, not two.
TEST_F(PlatformServerWebTest, ARouteThatAnswersCorsItselfKeepsItsOneAllowOrigin) {
  server_.Handle("/own-cors", [](const standins::RequestRecord&) {
    standins::Reply reply;
    reply.body = "x";
    reply.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}};
    return reply;
  });
  Answer own = Get("/own-cors", "Origin: " + WebOrigin() + "\r\n");
  EXPECT_EQ(own.allow_origin_lines, 1);
  EXPECT_EQ(own.headers["access-control-allow-origin"], "*");
  Answer built_in = Get("/api/getChannelConfig", "Origin: " + WebOrigin() + "\r\n");
  EXPECT_EQ(built_in.allow_origin_lines, 1);
  EXPECT_EQ(built_in.headers["access-control-allow-origin"], WebOrigin());
}

// The first byte sets the final-frame bit with the opcode. Sizes under 126 fit the second byte,
// and larger ones use 126 plus two big-endian bytes: 300 gives 126, 0x01, 0x2C.
std::string MaskedFrame(int opcode, const std::string& payload, bool masked = true) {
  std::string out;
  out += static_cast<char>(0x80 | opcode);
  const size_t size = payload.size();
  const char mask_bit = masked ? static_cast<char>(0x80) : 0;
  if (size < 126) {
    out += static_cast<char>(mask_bit | static_cast<char>(size));
  } else {
    out += static_cast<char>(mask_bit | 126);
    out += static_cast<char>(size >> 8);
    out += static_cast<char>(size & 0xFF);
  }
  const char mask[4] = {0x12, 0x34, 0x56, 0x78};
  if (masked) out.append(mask, 4);
  // Masking XORs each payload byte with the 4-byte key in turn.
  for (size_t i = 0; i < size; ++i) out += masked ? payload[i] ^ mask[i % 4] : payload[i];
  return out;
}

// One whole server frame at the front of |bytes|: its opcode and payload.
bool TakeFrame(std::string* bytes, int* opcode, std::string* payload) {
  if (bytes->size() < 2) return false;
  const auto b = [&](size_t i) { return static_cast<unsigned char>((*bytes)[i]); };
  // Server frames are unmasked, so the payload follows the length directly at offset 2, or at
  // offset 4 after a 126 marker.
  size_t size = b(1) & 0x7F, at = 2;
  if (size == 126) {
    if (bytes->size() < 4) return false;
    size = (b(2) << 8) | b(3);
    at = 4;
  }
  // Returns false until the whole frame has arrived, leaving the buffer untouched.
  if (bytes->size() < at + size) return false;
  *opcode = b(0) & 0x0F;
  *payload = bytes->substr(at, size);
  // Removes the frame so the next call starts at the following frame.
  bytes->erase(0, at + size);
  return true;
}

// The accept value is checked once directly and once in the 101 answer. Text, binary and ping
// frames must be echoed, and a broken frame must end the connection.
TEST_F(PlatformServerWebTest, WebSocketEchoesTextBinaryAndPingsAndEndsOnBadFrames) {
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  EXPECT_EQ(standins::WebSocketAccept(key), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  const std::string upgrade = "GET /ws/echo HTTP/1.1\r\nHost: web.platform.test\r\n"
                              "Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
                              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " + key +
                              "\r\nOrigin: " + WebOrigin() + "\r\n\r\n";
  Client client(server_.http_port());
  ASSERT_TRUE(client.Send(upgrade));
  std::string head = client.ReadUntil(
      [](const std::string& in) { return in.find("\r\n\r\n") != std::string::npos; });
  Answer answer = Parse(head);
  ASSERT_EQ(answer.status, 101) << head;
  EXPECT_EQ(answer.headers["sec-websocket-accept"], "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  // Bytes after the header block may already be frame data, so they become the start of the
  // buffer.
  client.buffer() = answer.body;

  const struct {
    int opcode;
    std::string payload;
    int answer_opcode;
  } frames[] = {{1, "你好", 1}, {2, std::string("\0\1\2", 3), 2}, {1, std::string(300, 'w'), 1},
                {9, "are you there", 10}};
  for (const auto& f : frames) {
    ASSERT_TRUE(client.Send(MaskedFrame(f.opcode, f.payload)));
    int opcode = 0;
    std::string payload;
    // The check works on a copy, so nothing is consumed until a whole frame is buffered. The real
    // buffer is consumed just below.
    client.ReadUntil([&](const std::string& in) {
      std::string copy = in;
      return TakeFrame(&copy, &opcode, &payload);
    });
    ASSERT_TRUE(TakeFrame(&client.buffer(), &opcode, &payload));
    EXPECT_EQ(opcode, f.answer_opcode);
    EXPECT_EQ(payload, f.payload);
  }
  // An unmasked client frame breaks the protocol: close 1002, then the end.
  ASSERT_TRUE(client.Send(MaskedFrame(1, "plain", false)));
  // Reads until the server closes, which must follow the close frame.
  client.ReadUntil([](const std::string&) { return false; });
  int opcode = 0;
  std::string payload;
  ASSERT_TRUE(TakeFrame(&client.buffer(), &opcode, &payload));
  EXPECT_EQ(opcode, 8);
  // The two bytes are 0x03EA, which is 3 × 256 + 234 = 1002, the close code.
  EXPECT_EQ(payload, std::string("\x03\xEA", 2));

  // Without the upgrade it is an ordinary path.
  EXPECT_EQ(Get("/ws/echo").status, 404);
}

}  // namespace
}  // namespace jrn::test
