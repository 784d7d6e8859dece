// The crash collector's upload route: a multipart/form-data POST read the
// way Breakpad-style collectors read it, kept for tests to inspect.
#include <string>

#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/http_wire.h"

namespace jrn::standins {
namespace {

// The form field whose value is taken as the dump; every other field goes into fields.
constexpr char kDumpField[] = "upload_file_minidump";

// The value of |key|="..." (or key=token) in a header value; empty when
// absent.
std::string Parameter(const std::string& header, const std::string& key) {
  // A match counts only at the start of the header value or right after ';' or ' ', so looking up
  // name skips the "name=" inside filename=; for `form-data; filename="d"; name="x"` the first hit
  // is passed over and "x" is found.
  size_t at = 0;
  while ((at = header.find(key + "=", at)) != std::string::npos) {
    if (at == 0 || header[at - 1] == ';' || header[at - 1] == ' ') break;
    at += key.size();
  }
  if (at == std::string::npos) return {};
  at += key.size() + 1;
  // A quoted value runs to the next quote and comes back empty if that quote is missing. An
  // unquoted one ends at ';', a space, or the end of the header.
  if (at < header.size() && header[at] == '"') {
    const size_t end = header.find('"', at + 1);
    return end == std::string::npos ? std::string() : header.substr(at + 1, end - at - 1);
  }
  const size_t end = header.find_first_of("; ", at);
  return header.substr(at, end == std::string::npos ? end : end - at);
}

// False for anything but a well-formed form with a closing delimiter.
bool ParseForm(const std::string& content_type, const std::string& body, CrashUpload* out) {
  // The type is compared case-insensitively, and only as a prefix, so parameters may follow it.
  if (AsciiLower(content_type).rfind("multipart/form-data", 0) != 0) return false;
  const std::string boundary = Parameter(content_type, "boundary");
  // 70 characters is the multipart limit on a boundary.
  if (boundary.empty() || boundary.size() > 70) return false;
  const std::string delimiter = "--" + boundary;
  // The body must start with the delimiter and CRLF, so a preamble before the first part is
  // refused.
  if (body.compare(0, delimiter.size() + 2, delimiter + "\r\n") != 0) return false;
  size_t at = delimiter.size() + 2;
  for (;;) {
    const size_t head_end = body.find("\r\n\r\n", at);
    if (head_end == std::string::npos) return false;
    const std::string head = body.substr(at, head_end - at);
    const size_t content = head_end + 4;
    // A part's value runs up to the CRLF that comes before the next delimiter; that CRLF belongs
    // to the delimiter, not to the value.
    const size_t next = body.find("\r\n" + delimiter, content);
    if (next == std::string::npos) return false;
    const std::string value = body.substr(content, next - content);
    std::string disposition, type;
    size_t line_start = 0;
    // Splits the part head at CRLF. Lines without a colon are skipped, and when a header repeats,
    // the last copy wins.
    while (line_start <= head.size()) {
      size_t line_end = head.find("\r\n", line_start);
      if (line_end == std::string::npos) line_end = head.size();
      const std::string line = head.substr(line_start, line_end - line_start);
      const size_t colon = line.find(':');
      if (colon != std::string::npos) {
        const std::string name = AsciiLower(line.substr(0, colon));
        std::string field = line.substr(colon + 1);
        while (!field.empty() && field[0] == ' ') field.erase(0, 1);
        if (name == "content-disposition") disposition = field;
        if (name == "content-type") type = field;
      }
      line_start = line_end + 2;
    }
    // Each part must carry a form-data disposition with a non-empty name, or the whole form is
    // refused.
    if (AsciiLower(disposition).rfind("form-data", 0) != 0) return false;
    const std::string name = Parameter(disposition, "name");
    if (name.empty()) return false;
    if (name == kDumpField) {
      out->dump = value;
      out->dump_file_name = Parameter(disposition, "filename");
      out->dump_content_type = type;
    } else {
      // A later part with the same name replaces the earlier value.
      out->fields[name] = value;
    }
    // Steps past CRLF and the delimiter. With boundary b, the body `--b\r\nContent-Disposition:
    // form-data; name="x"\r\n\r\n1\r\n--b--` gives x = "1" and lands on "--", which closes the
    // form.
    at = next + 2 + delimiter.size();
    if (body.compare(at, 2, "--") == 0) return true;
    // Anything after a delimiter other than "--" or CRLF makes the form malformed.
    if (body.compare(at, 2, "\r\n") != 0) return false;
    at += 2;
  }
}

}  // namespace

Reply PlatformServer::CrashUploadRoute(const RequestRecord& request) {
  if (request.method != "POST") return Reply::Json("{\"error\":\"POST only\"}", 405);
  auto type = request.headers.find("content-type");
  CrashUpload upload;
  if (type == request.headers.end() || !ParseForm(type->second, request.body, &upload) ||
      upload.dump.empty())
    return Reply::Json("{\"error\":\"not a minidump upload\"}", 400);
  auto host = request.headers.find("host");
  if (host != request.headers.end()) upload.host = host->second;
  size_t number;
  {
    // lock_ is shared with CrashUploads, so requests and readers see the list whole.
    std::lock_guard<std::mutex> hold(lock_);
    crash_uploads_.push_back(upload);
    number = crash_uploads_.size();
  }
  Reply reply;
  // The number is the list's size after the push, so the first upload gets CrashID=bp-1.
  reply.body = "CrashID=bp-" + std::to_string(number) + "\n";
  reply.headers = {{"Content-Type", "text/plain"}};
  return reply;
}

std::vector<CrashUpload> PlatformServer::CrashUploads() const {
  std::lock_guard<std::mutex> hold(lock_);
  return crash_uploads_;
}

std::string PlatformServer::CrashUploadUrl(const std::string& host) const {
  // Always points at the HTTPS listener, whatever host name the caller passes.
  return "https://" + host + ":" + std::to_string(https_port_) + "/crash/upload";
}

}  // namespace jrn::standins
