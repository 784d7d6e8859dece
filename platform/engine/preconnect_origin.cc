#include "platform/engine/preconnect_origin.h"

#include <cctype>

namespace jrn::engine {

std::string PreconnectOrigin(const std::string& url) {
  constexpr char kScheme[] = "https://";
  constexpr size_t kSchemeLength = sizeof(kScheme) - 1;
  if (url.size() <= kSchemeLength) return "";
  for (size_t i = 0; i < kSchemeLength; ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return "";
  const size_t end = url.find_first_of("/?#", kSchemeLength);
  const std::string authority =
      url.substr(kSchemeLength, end == std::string::npos ? std::string::npos : end - kSchemeLength);
  const size_t colon = authority.find(':');
  const std::string host = authority.substr(0, colon);
  // Longer than any DNS name: not one.
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-')
    return "";
  std::string origin = kScheme;
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '-' && c != '.') return "";
    origin += static_cast<char>(std::tolower(u));
  }
  if (colon == std::string::npos) return origin;
  const std::string port = authority.substr(colon + 1);
  if (port.empty() || port.size() > 5) return "";
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return "";
  const long value = std::stol(port);
  if (value < 1 || value > 65535) return "";
  return origin + ":" + std::to_string(value);
}

}  // namespace jrn::engine
