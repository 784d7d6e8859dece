// The SOCKS5 messages the proxy reads (RFC 1928, RFC 1929): a client's
// greeting, its username/password, its CONNECT request. Each reader looks at
// the bytes received so far and says whether they are whole, malformed or
// still short, so a connection can be judged without a thread of its own.
#ifndef JRN_PLATFORM_PROXY_SOCKS5_H_
#define JRN_PLATFORM_PROXY_SOCKS5_H_

#include <cstddef>
#include <string>

namespace jrn::platform {

enum class Socks5Read { kShort, kBad, kDone };

// The greeting: version 5, the methods offered. |*used|: its length.
// |*offers_password|: method 2 is among them.
Socks5Read ReadSocks5Greeting(const std::string& data, size_t* used, bool* offers_password);

// The username/password message (version 1).
Socks5Read ReadSocks5Credentials(const std::string& data, size_t* used, std::string* username,
                                 std::string* password);

// A CONNECT request; |*host| is a name (host characters only), an IPv4
// address or an IPv6 address without brackets. Other commands are kBad.
Socks5Read ReadSocks5Connect(const std::string& data, size_t* used, std::string* host,
                             int* port);

// Reply codes of a CONNECT request.
enum Socks5Reply : unsigned char {
  kSocks5Succeeded = 0,
  kSocks5Failure = 1,
  kSocks5HostUnreachable = 4,
  kSocks5Refused = 5,
  kSocks5TimedOut = 6,
};

// A CONNECT reply with an all-zero bound address.
std::string Socks5ConnectReply(Socks5Reply code);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_PROXY_SOCKS5_H_
