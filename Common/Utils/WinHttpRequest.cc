/*
 * Performs one request taking WinHTTP-style inputs over the platform's HttpTransfer. The setters,
 * AddHeader and AddCookie only store values. Open parses the URL into scheme, host, port and path
 * and creates the transfer. Send needs a successful Open; it builds the transfer options from
 * everything stored, performs the request, and then fills in the status code, raw headers, cookies
 * and body. Send clears the earlier results first, so after each call they reflect only that call.
 */
#include "Common/Utils/WinHttpRequest.h"

#include <string>

#include "Common/Utils/Deployment.h"
#include "base/logging.h"
#include "base/string_conversions.h"
#include "platform/http/http_transfer.h"

using jrn::base::StringA;
using jrn::base::StringW;

namespace {

// Limits the body like the launcher's other clients do.
constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;
// Passed to the transfer as its redirect limit.
constexpr long kMaxRedirects = 10;

// Zero and negative timeouts both count as 0 in the sums below, so -1 adds nothing.
long Positive(int32_t ms) { return ms > 0 ? ms : 0; }

bool IsOneHeaderLine(const StringW& value) {
  // The explicit length keeps the NUL in the set, which a plain C-string literal would cut off.
  // Any CR, LF or NUL rejects the value.
  return value.str().find_first_of(std::u16string(u"\r\n\0", 3)) == std::u16string::npos;
}

}  // namespace

WinHttpRequest::WinHttpRequest() = default;
WinHttpRequest::~WinHttpRequest() = default;

bool WinHttpRequest::AddHeader(const StringW& line) {
  if (!IsOneHeaderLine(line)) {
    LOG(ERROR) << "WinHttpRequest header refused: it holds a line break";
    return false;
  }
  request_headers_.push_back(line);
  return true;
}

bool WinHttpRequest::AddCookie(const StringW& cookie) {
  if (!IsOneHeaderLine(cookie)) {
    LOG(ERROR) << "WinHttpRequest cookie refused: it holds a line break";
    return false;
  }
  request_cookies_.push_back(cookie);
  return true;
}

void WinHttpRequest::SetTimeouts(int32_t resolve, int32_t connect, int32_t send,
                                 int32_t receive) {
  resolve_timeout_ = resolve;
  connect_timeout_ = connect;
  send_timeout_ = send;
  receive_timeout_ = receive;
}

bool WinHttpRequest::ParseUrl() {
  const int scheme_end = url_.Find(StringW(u"://"));
  if (scheme_end < 0) return false;
  const StringW scheme = url_.Left(scheme_end);
  if (scheme == StringW(u"http")) {
    secure_ = false;
  } else if (scheme == StringW(u"https")) {
    secure_ = true;
  } else {
    return false;
  }
  const int start = scheme_end + 3;
  const int slash = url_.Find(u'/', start);
  const StringW authority = slash < 0 ? url_.Mid(start) : url_.Mid(start, slash - start);
  path_ = slash < 0 ? StringW() : url_.Mid(slash);
  // The last ':' in the authority separates the port.
  const int colon = authority.ReverseFind(u':');
  port_ = 0;
  if (colon >= 0) {
    host_ = authority.Left(colon);
    // _wtoi: leading decimal digits; a port beyond 16 bits is refused
    // rather than wrapped onto another port.
    long value = 0;
    for (int i = colon + 1; i < authority.GetLength(); ++i) {
      const char16_t c = authority.GetAt(i);
      if (c < u'0' || c > u'9') break;
      value = value * 10 + (c - u'0');
      if (value > 65535) return false;
    }
    // Digits stop at the first non-digit, so "h:80x" gives 80 and "h:" gives port 0, which Send
    // replaces with the scheme's default.
    port_ = static_cast<uint16_t>(value);
  } else {
    host_ = authority;
  }
  return !host_.IsEmpty();
}

bool WinHttpRequest::Open() {
  // Reset first so that a failed parse or transfer leaves Send refusing to run.
  opened_ = false;
  if (!ParseUrl()) return false;
  transfer_ = std::make_unique<jrn::platform::HttpTransfer>();
  if (!transfer_->valid()) return false;
  opened_ = true;
  return true;
}

bool WinHttpRequest::Send() {
  // Results are cleared before the opened check, so a refused Send also leaves them empty.
  response_body_.Empty();
  raw_headers_.Empty();
  response_cookies_.clear();
  status_code_ = 0;
  if (!opened_ || !transfer_) return false;

  const uint16_t port = port_ != 0 ? port_ : (secure_ ? 443 : 80);
  jrn::platform::HttpTransferOptions options;
  const std::string port_text = std::to_string(port);
  options.url = (secure_ ? "https://" : "http://") + jrn::base::WideToUtf8(host_).str() +
                ":" + port_text +
                jrn::base::WideToUtf8(path_.IsEmpty() ? StringW(u"/") : path_).str();
  options.method = jrn::base::WideToUtf8(verb_.IsEmpty() ? StringW(u"GET") : verb_).str();
  options.http_1_0 = http_version_ == StringW(u"HTTP/1.0");
  // WinHTTP speaks HTTP/1.1 unless told otherwise; HTTP/2 would hand the
  // caller lower-cased names ("last-modified", "set-cookie").
  options.http_1_1 = !options.http_1_0;
  // WinHTTP follows redirects on its own (at most 10, never from https
  // down to http) and reports the final answer.
  options.max_redirects = kMaxRedirects;
  // An empty agent sends the literal text "User-Agent" as the agent string.
  options.user_agent =
      jrn::base::WideToUtf8(user_agent_.IsEmpty() ? StringW(u"User-Agent") : user_agent_).str();
  // Each cookie becomes its own "Cookie:" line, placed before the caller's headers.
  for (const StringW& cookie : request_cookies_)
    options.headers.push_back("Cookie:" + jrn::base::WideToUtf8(cookie).str());
  for (const StringW& line : request_headers_)
    options.headers.push_back(jrn::base::WideToUtf8(line).str());
  options.body = request_body_.str();
  // The resolve time joins the connect limit. The defaults 0, 60000, 30000 and 3000 give a connect
  // limit of 60000 ms and a total of 93000 ms.
  options.connect_timeout_ms = Positive(resolve_timeout_) + Positive(connect_timeout_);
  // WinHTTP limits each phase; one overall bound keeps a slow drip finite.
  options.total_timeout_ms = Positive(resolve_timeout_) + Positive(connect_timeout_) +
                             Positive(send_timeout_) + Positive(receive_timeout_);
  // Rounded up to whole seconds: the default 3000 ms gives 3 s, and 1 ms gives 1 s. Zero or
  // negative gives 0.
  options.low_speed_time_s = receive_timeout_ > 0 ? (receive_timeout_ + 999) / 1000 : 0;
  const Deployment deployment = GetDeployment();
  options.ca_file = deployment.ca_file.str();
  // A host listed in the deployment's address table is pinned, in host:port:address form, to the
  // address given there.
  auto fixed = deployment.host_addresses.find(jrn::base::WideToUtf8(host_));
  if (fixed != deployment.host_addresses.end())
    options.resolve.push_back(jrn::base::WideToUtf8(host_).str() + ":" +
                              port_text + ":" + fixed->second.str());

  std::string body;
  std::string headers;
  auto on_body = [&body](const char* data, size_t size) -> size_t {
    // Once the body would pass 16 MiB, the callback returns 0 instead of the size and appends
    // nothing, which tells the transfer to stop.
    if (body.size() + size > kMaxBodyBytes) return 0;
    body.append(data, size);
    return size;
  };
  auto on_header = [&headers, &body](const char* data, size_t size) -> size_t {
    // Only the final response's block and body (after 1xx or redirects).
    if (size >= 5 && std::string(data, 5) == "HTTP/") {
      headers.clear();
      body.clear();
    }
    headers.append(data, size);
    return size;
  };
  transfer_->Perform(options, on_body, on_header);
  status_code_ = transfer_->response_code();

  raw_headers_ = jrn::base::AnsiToWide(headers);
  CollectCookies();
  response_body_ = jrn::base::AnsiToWide(body);
  // True only when a body arrived, so an empty 200 or a 204 returns false even though
  // status_code() holds the code.
  return !response_body_.IsEmpty();
}

void WinHttpRequest::CollectCookies() {
  const StringW marker(u"Set-Cookie:");
  const StringW line_end(u"\r\n");
  int position = 0;
  for (;;) {
    // Scans the raw headers case-sensitively for each "Set-Cookie:" marker.
    const int found = raw_headers_.Find(marker, position);
    if (found < 0) break;
    const int value_start = found + marker.GetLength() + 1;  // skip the blank
    const int end_of_line = raw_headers_.Find(line_end, found);
    if (end_of_line < 0) break;
    int value_end = end_of_line;
    const int semicolon = raw_headers_.Find(u';', value_start);
    // Only the name=value part before the first ';' on the line is kept. "Set-Cookie: a=1;
    // Path=/\r\n" gives "a=1", and an empty value adds nothing.
    if (semicolon >= 0 && semicolon < end_of_line) value_end = semicolon;
    if (value_end > value_start)
      response_cookies_.push_back(raw_headers_.Mid(value_start, value_end - value_start));
    // The scan continues after the CRLF. A marker with no CRLF after it ends the scan.
    position = end_of_line + 2;
  }
}
