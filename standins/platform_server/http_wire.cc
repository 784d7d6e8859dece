#include "standins/platform_server/http_wire.h"

#include <cstdio>

namespace jrn::standins {
namespace {

// Returns -1 for anything that is not a hex digit, which PercentDecode uses to leave malformed
// escapes as they are.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  // Trailing CR is stripped as well as blanks; text that is all blanks gives an empty string.
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // "%41" becomes 4*16+1 = 65, 'A'. An escape cut short or with a non-hex digit, such as "%zz",
    // is copied literally.
    if (text[i] == '%' && i + 2 < text.size() &&
        HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else if (text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

bool ParseRequestHead(const std::string& head, RequestRecord* out) {
  // Lines end at LF with or without CR before it, as real servers read
  // them, so a header hidden behind a bare LF is seen as the header it
  // is; a bare CR anywhere makes the request malformed.
  auto line_at = [&head](size_t from, size_t* next) {
    size_t end = head.find('\n', from);
    *next = end == std::string::npos ? head.size() : end + 1;
    if (end == std::string::npos) end = head.size();
    // Only one CR before the LF is removed, so "\r\r\n" leaves a CR in the line and the check
    // below refuses the request.
    if (end > from && head[end - 1] == '\r') --end;
    return head.substr(from, end - from);
  };
  size_t position = 0;
  const std::string line = line_at(0, &position);
  if (line.find('\r') != std::string::npos) return false;
  size_t first = line.find(' ');
  size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
  // The request line must start with a non-empty method and have a second space; everything after
  // that space is ignored.
  if (first == 0 || first == std::string::npos || second == std::string::npos) return false;
  out->method = line.substr(0, first);
  out->target = line.substr(first + 1, second - first - 1);
  if (out->target.empty() || out->target[0] != '/') return false;
  size_t question = out->target.find('?');
  out->path = PercentDecode(out->target.substr(0, question));
  if (question != std::string::npos) {
    const std::string query = out->target.substr(question + 1);
    size_t start = 0;
    // Pairs are split at '&' and empty pairs are skipped. A pair without '=' gets an empty value,
    // so "?a&b=1" yields a="" and b="1".
    while (start <= query.size()) {
      size_t amp = query.find('&', start);
      if (amp == std::string::npos) amp = query.size();
      const std::string pair = query.substr(start, amp - start);
      size_t equal = pair.find('=');
      if (!pair.empty()) {
        const std::string name = PercentDecode(pair.substr(0, equal));
        const std::string value =
            equal == std::string::npos ? std::string() : PercentDecode(pair.substr(equal + 1));
        out->params.emplace(name, value);
      }
      start = amp + 1;
    }
  }
  while (position < head.size()) {
    const std::string header = line_at(position, &position);
    if (header.find('\r') != std::string::npos) return false;
    size_t colon = header.find(':');
    // Lines without a colon, including blank ones, are skipped. Names are trimmed and lowercased,
    // and values are trimmed.
    if (colon != std::string::npos)
      out->headers.emplace(AsciiLower(Trim(header.substr(0, colon))), Trim(header.substr(colon + 1)));
  }
  return true;
}

std::string ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Codes not listed here get the generic phrase "Status".
    default: return "Status";
  }
}

std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string HeaderValue(const RequestRecord& request, const char* name) {
  // The lookup is exact, so |name| must be lowercase to match the keys ParseRequestHead stores.
  auto found = request.headers.find(name);
  return found == request.headers.end() ? std::string() : found->second;
}

}  // namespace jrn::standins
