/*
 * Reads an HTTP answer head one line at a time into a DownloadAnswer, and extracts the host from a
 * URL. AddLine trims each line and takes a blank one as the end of the head. It resets every field
 * on each status line, so only the last answer in a chain counts. Otherwise it reads only
 * Content-Length, Location and Content-Range, matching header names without regard to case.
 * Numbers go through ParseCount, so a value that is too long or not all digits leaves its field
 * unset instead of wrapping.
 */
#include "Updater/download_answer.h"

namespace jrn::updater {
namespace {

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Decimal digits only, at most 18 of them (no overflow).
bool ParseCount(const std::string& text, uint64_t* out) {
  // At most 18 digits stays below 10^18, which fits in uint64_t, so std::stoull can neither throw
  // nor overflow here.
  if (text.empty() || text.size() > 18 ||
      text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *out = std::stoull(text);
  return true;
}

}  // namespace

void DownloadAnswer::AddLine(const std::string& raw) {
  const std::string line = Trim(raw);
  if (line.empty()) {
    complete = true;
    return;
  }
  // For "HTTP/1.1 206 Partial Content", the three characters after the first space give 206; a
  // code outside 100 to 999 leaves status at 0.
  if (line.compare(0, 5, "HTTP/") == 0) {
    *this = DownloadAnswer();
    const size_t space = line.find(' ');
    uint64_t code = 0;
    if (space != std::string::npos && ParseCount(line.substr(space + 1, 3), &code) &&
        code >= 100 && code <= 999)
      status = static_cast<long>(code);
    return;
  }
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return;
  const std::string name = Lower(Trim(line.substr(0, colon)));
  const std::string value = Trim(line.substr(colon + 1));
  if (name == "content-length") {
    has_length = ParseCount(value, &length);
  } else if (name == "location") {
    location = value.substr(0, kMaxLocation);
  } else if (name == "content-range") {
    // Cleared first, so a malformed Content-Range after a valid one reads as absent.
    has_range = false;
    if (Lower(value.substr(0, 6)) != "bytes ") return;
    const std::string spec = Trim(value.substr(6));
    const size_t slash = spec.find('/');
    if (slash == std::string::npos) return;
    const std::string span = spec.substr(0, slash);
    const std::string total = spec.substr(slash + 1);
    range_total = 0;
    if (total != "*" && !ParseCount(total, &range_total)) return;
    if (span == "*") {
      range_first = 0;
      has_range = true;
      return;
    }
    const size_t dash = span.find('-');
    uint64_t last = 0;
    // "bytes 100-199/1000" gives range_first 100. The last position is only checked against the
    // first; it is not kept.
    if (dash == std::string::npos || !ParseCount(span.substr(0, dash), &range_first) ||
        !ParseCount(span.substr(dash + 1), &last) || last < range_first)
      return;
    has_range = true;
  }
}

std::string UrlHost(const std::string& url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return std::string();
  const size_t start = scheme_end + 3;
  std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  const size_t bracket = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket))
    authority = authority.substr(0, colon);
  return Lower(authority);
}

}  // namespace jrn::updater
