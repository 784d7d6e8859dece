/*
 * Turns each RequestRecord into one tab-separated text line and back, and appends such lines to a
 * file. FormatRequestLogLine writes a fixed tag, the method, the target, the reached address,
 * "tls" or "plain", then one name=value field per header. Every value goes through Escape, so tabs
 * and line breaks inside values cannot split a field or a line. Append writes one line per call
 * under its mutex, and ReadRequestLog parses each line and skips any that ParseRequestLogLine
 * rejects. Bodies and query params are not written, so parsed records lack them.
 */
#include "standins/platform_server/request_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace jrn::standins {

namespace {

// This is the first field of every line, and ParseRequestLogLine rejects any line whose first
// field differs.
constexpr char kTag[] = "request";

// Percent-escapes '%', '=', tabs, line breaks and every other control byte.
std::string Escape(const std::string& text) {
  std::string out;
  char escape[4];
  // Bytes 0x80 and above pass through unchanged. Only control bytes, DEL, '%' and '=' become
  // three-character escapes; for example, a tab becomes %09.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || c == '%' || c == '=') {
      std::snprintf(escape, sizeof(escape), "%%%02X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    // A '%' needs two more characters after it, so a text such as "ab%4" fails here instead of
    // reading past the end.
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    *out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// Splits on every tab and keeps empty fields: "a\t\tb" gives three fields, and a trailing tab
// gives an empty last one.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

RequestLog::RequestLog(std::string path) : path_(std::move(path)) {}

void RequestLog::Append(const RequestRecord& request) {
  if (path_.empty()) return;
  const std::string line = FormatRequestLogLine(request) + "\n";
  std::lock_guard<std::mutex> hold(lock_);
  // The file is reopened for each line, and O_APPEND puts every write at the current end.
  // O_NOFOLLOW makes open fail on a symlink, and the line is then dropped.
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per line: readers never see half a request.
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

std::string FormatRequestLogLine(const RequestRecord& request) {
  std::string line = std::string(kTag) + "\t" + Escape(request.method) + "\t" +
                     Escape(request.target) + "\t" + Escape(request.local_address) + "\t" +
                     (request.tls ? "tls" : "plain");
  for (const auto& [name, value] : request.headers) {
    line += "\t" + Escape(name) + "=" + Escape(value);
  }
  return line;
}

bool ParseRequestLogLine(const std::string& line, RequestRecord* request) {
  const std::vector<std::string> fields = Fields(line);
  // The tag and the four fixed fields are required; header fields are optional.
  if (fields.size() < 5 || fields[0] != kTag) return false;
  RequestRecord r;
  if (!Unescape(fields[1], &r.method) || !Unescape(fields[2], &r.target) ||
      !Unescape(fields[3], &r.local_address))
    return false;
  if (fields[4] != "tls" && fields[4] != "plain") return false;
  r.tls = fields[4] == "tls";
  // Keeps everything before the first '?', still percent-encoded. With no '?', find returns npos
  // and the whole target is kept.
  r.path = r.target.substr(0, r.target.find('?'));
  for (size_t i = 5; i < fields.size(); ++i) {
    // A raw '=' cannot occur inside a name because Escape encodes it, so the first '=' is the
    // separator.
    const size_t equal = fields[i].find('=');
    std::string name, value;
    if (equal == std::string::npos || !Unescape(fields[i].substr(0, equal), &name) ||
        !Unescape(fields[i].substr(equal + 1), &value))
      return false;
    // When a name appears twice, the last value wins.
    r.headers[name] = value;
  }
  *request = std::move(r);
  return true;
}

std::vector<RequestRecord> ReadRequestLog(const std::string& path) {
  std::vector<RequestRecord> requests;
  // A file that cannot be opened yields an empty list.
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    RequestRecord request;
    if (ParseRequestLogLine(line, &request)) requests.push_back(std::move(request));
  }
  return requests;
}

}  // namespace jrn::standins
