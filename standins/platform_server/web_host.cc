#include "standins/platform_server/web_host.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "standins/platform_server/http_wire.h"

namespace jrn::standins {
namespace {

// Digits only and at most 18 of them, so stoull cannot overflow, and a sign, space or empty text
// is refused.
bool ParseSize(const std::string& text, size_t* out) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *out = static_cast<size_t>(std::stoull(text));
  return true;
}

// '*.platform.test' matches 'a.platform.test' but neither 'platform.test' nor 'a.b.platform.test':
// a wildcard stands for exactly one non-empty label. Any other name must equal the host exactly.
bool HostMatches(const std::string& host, const std::string& name) {
  if (name.compare(0, 2, "*.") != 0) return host == name;
  const std::string suffix = name.substr(1);  // ".platform.test"
  if (host.size() <= suffix.size() ||
      host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string label = host.substr(0, host.size() - suffix.size());
  return label.find('.') == std::string::npos;
}

}  // namespace

// Unknown extensions, and names without one, fall back to application/octet-stream, which browsers
// will not sniff into another type.
std::string WebContentType(const std::string& path) {
  static const std::map<std::string, std::string> kTypes = {
      {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript"},            {"mjs", "text/javascript"},
      {"css", "text/css"},                  {"json", "application/json"},
      {"map", "application/json"},          {"webmanifest", "application/manifest+json"},
      {"txt", "text/plain; charset=utf-8"}, {"xml", "application/xml"},
      {"wasm", "application/wasm"},         {"pdf", "application/pdf"},
      {"png", "image/png"},                 {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},               {"gif", "image/gif"},
      {"webp", "image/webp"},               {"avif", "image/avif"},
      {"svg", "image/svg+xml"},             {"ico", "image/x-icon"},
      {"bmp", "image/bmp"},                 {"woff", "font/woff"},
      {"woff2", "font/woff2"},              {"ttf", "font/ttf"},
      {"otf", "font/otf"},                  {"eot", "application/vnd.ms-fontobject"},
      {"mp4", "video/mp4"},                 {"m4v", "video/mp4"},
      {"webm", "video/webm"},               {"ogv", "video/ogg"},
      {"ogg", "audio/ogg"},                 {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},                 {"aac", "audio/aac"},
      {"wav", "audio/wav"},                 {"zip", "application/zip"},
  };
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name, so 'dir.v2/readme' counts as having no
  // extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return "application/octet-stream";
  // The extension is lowercased first, so 'LOGO.PNG' still maps to image/png.
  auto found = kTypes.find(AsciiLower(path.substr(dot + 1)));
  return found == kTypes.end() ? "application/octet-stream" : found->second;
}

void ApplyRange(const RequestRecord& request, Reply* reply) {
  // Error answers and answers that are already partial keep their whole body and get no
  // Accept-Ranges.
  if (reply->status != 200) return;
  reply->headers.emplace_back("Accept-Ranges", "bytes");
  const std::string range = HeaderValue(request, "range");
  const std::string unit = "bytes=";
  // Another unit or a list of ranges leaves the whole body with status 200.
  if (range.compare(0, unit.size(), unit) != 0 || range.find(',') != std::string::npos) return;
  const std::string ranges = range.substr(unit.size());
  const size_t dash = ranges.find('-');
  if (dash == std::string::npos) return;
  const size_t size = reply->body.size();
  size_t first = 0, last = 0;
  const std::string from = ranges.substr(0, dash), to = ranges.substr(dash + 1);
  // Suffix form 'bytes=-N': on 1000 bytes, 'bytes=-100' gives 900-999, and a suffix longer than
  // the body gives the whole body. 'bytes=-0' is ignored.
  if (from.empty()) {
    size_t suffix = 0;  // the last |suffix| bytes
    if (!ParseSize(to, &suffix) || suffix == 0) return;
    if (size == 0) {
      // On an empty body, first = 1 makes the size check below answer 416.
      first = 1;  // unsatisfiable below
    } else {
      first = size - std::min(suffix, size);
      last = size - 1;
    }
  } else {
    if (!ParseSize(from, &first)) return;
    if (to.empty()) {
      // The open form 'bytes=F-' runs to the last byte. On an empty body last stays 0, but first
      // >= 0 still leads to 416.
      last = size ? size - 1 : 0;
    } else if (!ParseSize(to, &last) || last < first) {
      return;
    }
  }
  if (first >= size) {
    reply->status = 416;
    reply->body.clear();
    reply->headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  // An end past the body is clamped, so 'bytes=0-9999' on 500 bytes gives 'bytes 0-499/500'.
  last = std::min(last, size - 1);
  reply->status = 206;
  reply->headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                   std::to_string(last) + "/" +
                                                   std::to_string(size));
  reply->body = reply->body.substr(first, last - first + 1);
}

bool IsWebClientOrigin(const std::string& origin, const std::vector<std::string>& dns_names,
                       int https_port, int http_port, const std::vector<std::string>& extra) {
  if (std::find(extra.begin(), extra.end(), origin) != extra.end()) return true;
  int port = 0;
  std::string rest;
  if (origin.compare(0, 8, "https://") == 0) {
    port = https_port;
    rest = origin.substr(8);
  } else if (origin.compare(0, 7, "http://") == 0) {
    port = http_port;
    rest = origin.substr(7);
  } else {
    return false;
  }
  const std::string suffix = ":" + std::to_string(port);
  // A port of 0 or less shuts that scheme out, and a bare ':8443' with no host is refused.
  if (port <= 0 || rest.size() <= suffix.size() ||
      rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string host = rest.substr(0, rest.size() - suffix.size());
  // Only lower-case letters, digits, '-' and '.' may appear, so an upper-case host or one with a
  // path or user part never matches.
  if (host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-.") != std::string::npos)
    return false;
  for (const std::string& name : dns_names)
    if (HostMatches(host, name)) return true;
  return false;
}

bool IsPreflight(const RequestRecord& request) {
  // A plain OPTIONS request without Access-Control-Request-Method is not a preflight and goes to
  // the normal routes.
  return request.method == "OPTIONS" && !HeaderValue(request, "access-control-request-method").empty();
}

Reply PreflightReply(const RequestRecord& request) {
  Reply reply;
  reply.status = 204;
  AddCorsHeaders(request, &reply);
  reply.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
  // Only header names go back: nothing the request sent can add a line.
  std::string asked = HeaderValue(request, "access-control-request-headers"), allowed;
  // The loop condition start <= size gives one more pass after the last comma, and one pass for an
  // empty header. For 'X-A, bad header', only 'X-A' is allowed.
  for (size_t start = 0; start <= asked.size();) {
    size_t end = asked.find(',', start);
    if (end == std::string::npos) end = asked.size();
    std::string name = asked.substr(start, end - start);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    // Names of 64 characters or more, or with spaces, colons or line breaks, are dropped rather
    // than echoed.
    const bool token = !name.empty() && name.size() < 64 &&
                       name.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                              "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") ==
                           std::string::npos;
    if (token) allowed += (allowed.empty() ? "" : ", ") + name;
    start = end + 1;
  }
  if (!allowed.empty()) reply.headers.emplace_back("Access-Control-Allow-Headers", allowed);
  // Browsers may cache this preflight answer for 600 seconds.
  reply.headers.emplace_back("Access-Control-Max-Age", "600");
  return reply;
}

// The request's Origin is reflected instead of '*', since browsers reject '*' together with
// credentials. Vary: Origin stops caches from reusing the answer for another origin.
void AddCorsHeaders(const RequestRecord& request, Reply* reply) {
  // A route that answers CORS itself keeps its answer: two Allow-Origin
  // headers make browsers refuse the response.
  for (const auto& [name, value] : reply->headers)
    if (AsciiLower(name) == "access-control-allow-origin") return;
  reply->headers.emplace_back("Access-Control-Allow-Origin", HeaderValue(request, "origin"));
  reply->headers.emplace_back("Access-Control-Allow-Credentials", "true");
  reply->headers.emplace_back("Vary", "Origin");
}

}  // namespace jrn::standins
