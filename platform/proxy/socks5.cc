/*
 * Parses the client's side of a SOCKS5 exchange incrementally. Each reader takes all bytes
 * received so far and returns kShort until its message is whole, kBad on a wrong version or field,
 * and on kDone reports in |*used| how many bytes it took, so the caller can strip them and hand
 * the rest to the next reader. The order is greeting, then username/password, then CONNECT;
 * Socks5ConnectReply builds the answer to the last.
 */
#include "platform/proxy/socks5.h"

#include <arpa/inet.h>

namespace jrn::platform {

namespace {

constexpr unsigned char kVersion = 5;
constexpr unsigned char kPasswordMethod = 2;
constexpr unsigned char kPasswordVersion = 1;

unsigned char At(const std::string& data, size_t i) { return static_cast<unsigned char>(data[i]); }

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

Socks5Read ReadSocks5Greeting(const std::string& data, size_t* used, bool* offers_password) {
  // With fewer than two bytes, a first byte other than 5 already fails; an empty buffer or a lone
  // 5 waits for more.
  if (data.size() < 2) return data.empty() || At(data, 0) == kVersion ? Socks5Read::kShort
                                                                       : Socks5Read::kBad;
  // A greeting offering zero methods is refused.
  if (At(data, 0) != kVersion || At(data, 1) == 0) return Socks5Read::kBad;
  const size_t count = At(data, 1);
  if (data.size() < 2 + count) return Socks5Read::kShort;
  *offers_password = false;
  // Example: 05 02 00 02 offers no authentication and password, so |*offers_password| becomes true
  // and |*used| is 4.
  for (size_t i = 0; i < count; ++i) *offers_password |= At(data, 2 + i) == kPasswordMethod;
  *used = 2 + count;
  return Socks5Read::kDone;
}

Socks5Read ReadSocks5Credentials(const std::string& data, size_t* used, std::string* username,
                                 std::string* password) {
  if (data.empty()) return Socks5Read::kShort;
  if (At(data, 0) != kPasswordVersion) return Socks5Read::kBad;
  if (data.size() < 2) return Socks5Read::kShort;
  const size_t user_size = At(data, 1);
  // Each length is one byte, so a name or password is at most 255 bytes. Example: 01 03 'b' 'o'
  // 'b' 02 'p' 'w' puts the password length at index 5 and gives |*used| 3 + 3 + 2 = 8.
  if (data.size() < 3 + user_size) return Socks5Read::kShort;
  const size_t password_size = At(data, 2 + user_size);
  if (data.size() < 3 + user_size + password_size) return Socks5Read::kShort;
  *username = data.substr(2, user_size);
  *password = data.substr(3 + user_size, password_size);
  *used = 3 + user_size + password_size;
  return Socks5Read::kDone;
}

Socks5Read ReadSocks5Connect(const std::string& data, size_t* used, std::string* host,
                             int* port) {
  // VER CMD RSV ATYP
  if (data.size() < 4) return Socks5Read::kShort;
  // Only command 1 (CONNECT) with a zero reserved byte passes; any other command is kBad.
  if (At(data, 0) != kVersion || At(data, 1) != 1 || At(data, 2) != 0) return Socks5Read::kBad;
  size_t address_end;
  std::string name;
  // Address types: 1 is IPv4, 4 is IPv6, 3 a length-prefixed name; each must be followed by two
  // port bytes before kDone.
  switch (At(data, 3)) {
    case 1: {
      address_end = 4 + 4;
      if (data.size() < address_end + 2) return Socks5Read::kShort;
      char text[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, data.data() + 4, text, sizeof(text));
      name = text;
      break;
    }
    case 4: {
      address_end = 4 + 16;
      if (data.size() < address_end + 2) return Socks5Read::kShort;
      char text[INET6_ADDRSTRLEN];
      inet_ntop(AF_INET6, data.data() + 4, text, sizeof(text));
      name = text;
      break;
    }
    case 3: {
      if (data.size() < 5) return Socks5Read::kShort;
      const size_t size = At(data, 4);
      address_end = 5 + size;
      if (data.size() < address_end + 2) return Socks5Read::kShort;
      name = data.substr(5, size);
      // Names must be non-empty and use only letters, digits, '-', '.' and '_'; one with spaces,
      // colons or control bytes is refused.
      if (name.empty()) return Socks5Read::kBad;
      for (char c : name) {
        if (!IsNameChar(c)) return Socks5Read::kBad;
      }
      break;
    }
    default:
      return Socks5Read::kBad;
  }
  // The port is big-endian: bytes 1F 90 give 8080. Port 0 is refused.
  const int p = (At(data, address_end) << 8) | At(data, address_end + 1);
  if (p == 0) return Socks5Read::kBad;
  *host = name;
  *port = p;
  *used = address_end + 2;
  return Socks5Read::kDone;
}

std::string Socks5ConnectReply(Socks5Reply code) {
  // Ten bytes: version, reply code, reserved 0, address type 1 (IPv4), four zero address bytes and
  // two zero port bytes.
  return std::string({static_cast<char>(kVersion), static_cast<char>(code), 0, 1, 0, 0, 0, 0, 0, 0});
}

}  // namespace jrn::platform
