/*
 * Serves a WebSocket echo over a read/write pair supplied by the caller. IsWebSocketEcho
 * recognises the upgrade request and WebSocketAccept derives the handshake answer.
 * ServeWebSocketEcho sends the 101, then reads client frames into a buffer and writes each reply.
 * Frame builds unmasked server frames, and Fill tops the buffer up through io.read, checking
 * |stopping| before each read. Bytes of the next frame that arrive early stay in the buffer across
 * iterations of the loop.
 */
#include "standins/platform_server/websocket_echo.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "standins/platform_server/http_wire.h"

namespace jrn::standins {
namespace {

// Big enough for any test message; a frame above it ends the connection.
constexpr uint64_t kMaxPayload = 1 << 20;

// The length goes in the second byte when under 126, as 126 plus two big-endian bytes up to 65535,
// and as 127 plus eight bytes above that. For 300 bytes the header is 0x81 0x7E 0x01 0x2C. Server
// frames carry no mask.
std::string Frame(int opcode, const std::string& payload, bool fin = true) {
  std::string out;
  out += static_cast<char>((fin ? 0x80 : 0) | (opcode & 0x0F));
  const uint64_t size = payload.size();
  if (size < 126) {
    out += static_cast<char>(size);
  } else if (size < 65536) {
    out += static_cast<char>(126);
    out += static_cast<char>(size >> 8);
    out += static_cast<char>(size & 0xFF);
  } else {
    out += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
  }
  return out + payload;
}

// The close code goes in two big-endian bytes, so 1009 becomes 0x03 0xF1.
std::string CloseFrame(int code) {
  return Frame(8, std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)});
}

// Reads until |buffer| holds |count| bytes.
bool Fill(const WebSocketIo& io, std::string* buffer, size_t count,
          const std::atomic<bool>& stopping) {
  // Returns false when the peer closes, a read fails or |stopping| is set. The buffer may then
  // hold a partial frame, which the callers discard by returning.
  char chunk[16 * 1024];
  while (buffer->size() < count) {
    if (stopping.load()) return false;
    const long n = io.read(chunk, sizeof(chunk));
    if (n <= 0) return false;
    buffer->append(chunk, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool IsWebSocketEcho(const RequestRecord& request) {
  return request.method == "GET" && request.path == kWebSocketEchoPath &&
         AsciiLower(HeaderValue(request, "upgrade")) == "websocket" &&
         AsciiLower(HeaderValue(request, "connection")).find("upgrade") != std::string::npos &&
         !HeaderValue(request, "sec-websocket-key").empty();
}

std::string WebSocketAccept(const std::string& key) {
  // The client key plus the protocol's fixed GUID, hashed with SHA-1. The 20-byte digest
  // Base64-encodes to 28 characters, well inside the 64-byte buffer.
  const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
  unsigned char encoded[64];
  const int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return std::string(reinterpret_cast<char*>(encoded), static_cast<size_t>(n));
}

void ServeWebSocketEcho(const RequestRecord& request, const WebSocketIo& io,
                        const std::atomic<bool>& stopping) {
  const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                             "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                             WebSocketAccept(HeaderValue(request, "sec-websocket-key")) + "\r\n\r\n";
  if (!io.write(answer.data(), answer.size())) return;
  std::string in;
  while (!stopping.load()) {
    // Two bytes always hold FIN, opcode, mask bit and the 7-bit length.
    if (!Fill(io, &in, 2, stopping)) return;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(in[i]); };
    const bool fin = (byte(0) & 0x80) != 0;
    const int opcode = byte(0) & 0x0F;
    const bool masked = (byte(1) & 0x80) != 0;
    uint64_t size = byte(1) & 0x7F;
    size_t at = 2;
    if (size == 126 || size == 127) {
      const size_t extra = size == 126 ? 2 : 8;
      if (!Fill(io, &in, at + extra, stopping)) return;
      size = 0;
      // The extended length is big-endian. With 126, bytes 0x01 0x2C give 300.
      for (size_t i = 0; i < extra; ++i) size = (size << 8) | byte(at + i);
      at += extra;
    }
    // Every client frame must be masked, so an unmasked one closes with 1002 before its payload is
    // read.
    if (!masked) {
      const std::string close = CloseFrame(1002);
      io.write(close.data(), close.size());
      return;
    }
    // The size is checked before the payload is buffered, so an oversized frame never fills
    // memory.
    if (size > kMaxPayload) {
      const std::string close = CloseFrame(1009);
      io.write(close.data(), close.size());
      return;
    }
    if (!Fill(io, &in, at + 4 + size, stopping)) return;
    const std::string mask = in.substr(at, 4);
    std::string payload = in.substr(at + 4, size);
    // Byte i of the payload is XORed with mask byte i mod 4.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i % 4];
    // Only this frame is dropped; any bytes of the next one stay for the next pass.
    in.erase(0, at + 4 + size);

    std::string out;
    // Continuation, text and binary frames go back with the same opcode and FIN, so a fragmented
    // message returns fragmented.
    if (opcode == 0 || opcode == 1 || opcode == 2) {
      out = Frame(opcode, payload, fin);
    } else if (opcode == 9) {
      // A ping is answered with a pong carrying the same payload.
      out = Frame(10, payload);
    } else if (opcode == 8) {
      // The client's close goes back as it came (its code, or none).
      out = Frame(8, payload.substr(0, 2));
      io.write(out.data(), out.size());
      return;
    } else if (opcode == 10) {
      // Unsolicited pongs are read and ignored.
      continue;
    } else {
      out = CloseFrame(1002);
      io.write(out.data(), out.size());
      return;
    }
    if (!io.write(out.data(), out.size())) return;
  }
}

}  // namespace jrn::standins
