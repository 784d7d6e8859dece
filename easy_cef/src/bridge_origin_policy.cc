#include "easy_cef/src/bridge_origin_policy.h"

#include <cstdlib>

namespace jrn::easy_cef {

namespace {

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool IsIpv6Literal(const std::string& host) {
  // Needs at least "[x]"; only hex digits, colons and dots may sit between the brackets.
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  for (size_t i = 1; i + 1 < host.size(); ++i) {
    const char c = host[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.')) return false;
  }
  return true;
}

}  // namespace

std::string NormalizeOrigin(const std::string& url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return "";
  const std::string scheme = AsciiLower(url.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") return "";
  const size_t start = scheme_end + 3;
  const size_t end = url.find_first_of("/?#", start);
  const std::string authority =
      AsciiLower(url.substr(start, end == std::string::npos ? std::string::npos : end - start));
  // Any '@' rejects the URL, so user information cannot disguise the real host.
  if (authority.empty() || authority.find('@') != std::string::npos) return "";

  std::string host = authority;
  std::string port;
  const size_t colon = authority.rfind(':');
  const size_t bracket = authority.rfind(']');
  // A colon counts as a port separator only after the last ']', so "[::1]" keeps its colons in the
  // host and "[::1]:8080" splits at 8080.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
      return "";
    }
    const long number = std::strtol(port.c_str(), nullptr, 10);
    if (number < 1 || number > 65535) return "";
    port = std::to_string(number);
    if ((scheme == "https" && number == 443) || (scheme == "http" && number == 80)) port.clear();
  }
  if (host.empty()) return "";
  if (host.front() == '[') {
    if (!IsIpv6Literal(host)) return "";
  } else {
    for (char c : host) {
      if (!IsHostChar(c)) return "";
    }
  }
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

BridgeOriginPolicy::BridgeOriginPolicy(const std::vector<std::string>& origins)
    : BridgeOriginPolicy(origins, origins) {}

BridgeOriginPolicy::BridgeOriginPolicy(const std::vector<std::string>& origins,
                                       const std::vector<std::string>& top_origins) {
  // Every top is also inserted into origins_, so a trusted top is always a trusted frame as well.
  for (const auto* list : {&origins, &top_origins}) {
    for (const std::string& origin : *list) {
      std::string normal = NormalizeOrigin(origin);
      if (normal.empty()) continue;
      if (list == &top_origins) top_origins_.insert(normal);
      origins_.insert(std::move(normal));
    }
  }
}

// |also| is normalised per call, so an empty or non-http(s) |also| never matches a valid origin.
bool BridgeOriginPolicy::TrustsOne(const std::set<std::string>& set, const std::string& origin,
                                   const std::string& also) {
  const std::string normal = NormalizeOrigin(origin);
  if (normal.empty()) return false;
  return set.count(normal) > 0 || normal == NormalizeOrigin(also);
}

bool BridgeOriginPolicy::Trusts(const std::string& origin, const std::string& top_origin,
                                const std::string& also) const {
  // Both checks must pass: a trusted frame inside an untrusted top is refused.
  return TrustsOne(origins_, origin, also) && TrustsOne(top_origins_, top_origin, also);
}

std::string BridgeOriginPolicy::ToSwitchValue() const {
  std::string value;
  for (const std::string& origin : origins_) {
    if (!value.empty()) value += ',';
    // Tops are written only once, marked, because each top is also in origins_.
    if (top_origins_.count(origin)) value += '^';
    value += origin;
  }
  return value;
}

BridgeOriginPolicy BridgeOriginPolicy::FromSwitchValue(const std::string& value) {
  std::vector<std::string> origins;
  std::vector<std::string> tops;
  size_t start = 0;
  // Using <= lets the last entry after the final comma be read. Empty entries, as in "a,,b" or a
  // trailing comma, are skipped by the comma > start test.
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    if (comma > start) {
      std::string entry = value.substr(start, comma - start);
      // "a,^b" gives origins {a} and tops {b}; the constructor then adds b to the origins too, so
      // the round trip restores both sets.
      if (entry[0] == '^') {
        tops.push_back(entry.substr(1));
      } else {
        origins.push_back(entry);
      }
    }
    start = comma + 1;
  }
  return BridgeOriginPolicy(origins, tops);
}

}  // namespace jrn::easy_cef
