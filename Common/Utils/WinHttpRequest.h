// A synchronous HTTP(S) request with WinHTTP's members and rules, over
// libcurl. One object per request, used by one thread: set the URL (and
// optionally the other inputs), Open, Send, read the results, destroy.
// TLS peers are verified with their host names.
#ifndef COMMON_UTILS_WIN_HTTP_REQUEST_H_
#define COMMON_UTILS_WIN_HTTP_REQUEST_H_

#include <cstdint>
#include <list>
#include <memory>

#include "base/string_a.h"
#include "base/string_w.h"

namespace jrn::platform {
class HttpTransfer;
}

class WinHttpRequest {
 public:
  WinHttpRequest();
  ~WinHttpRequest();
  WinHttpRequest(const WinHttpRequest&) = delete;
  WinHttpRequest& operator=(const WinHttpRequest&) = delete;

  void SetUrl(const jrn::base::StringW& url) { url_ = url; }
  void SetUserAgent(const jrn::base::StringW& agent) { user_agent_ = agent; }
  void SetVerb(const jrn::base::StringW& verb) { verb_ = verb; }
  void SetHttpVersion(const jrn::base::StringW& version) { http_version_ = version; }
  // False (and nothing added) for a value with a line break or a zero,
  // which would add request headers of its own.
  bool AddHeader(const jrn::base::StringW& line);
  bool AddCookie(const jrn::base::StringW& cookie);
  void SetBody(const jrn::base::StringA& body) { request_body_ = body; }
  // Milliseconds; 0 means no limit (resolve) as in WinHTTP.
  void SetTimeouts(int32_t resolve, int32_t connect, int32_t send, int32_t receive);

  // True when the URL parses ("http"/"https" only) and the request is ready.
  bool Open();
  // True when a non-empty response body was read.
  bool Send();

  jrn::base::StringW GetBody() const { return response_body_; }
  jrn::base::StringW GetRawHeaders() const { return raw_headers_; }
  const std::list<jrn::base::StringW>& GetCookies() const { return response_cookies_; }
  long status_code() const { return status_code_; }

  bool secure() const { return secure_; }
  uint16_t port() const { return port_; }
  const jrn::base::StringW& host() const { return host_; }
  const jrn::base::StringW& path() const { return path_; }

  // URL parsing alone (the first step of Open).
  bool ParseUrl();

 private:
  void CollectCookies();

  std::unique_ptr<jrn::platform::HttpTransfer> transfer_;
  bool opened_ = false;

  int32_t resolve_timeout_ = 0;
  int32_t connect_timeout_ = 60000;
  int32_t send_timeout_ = 30000;
  int32_t receive_timeout_ = 3000;

  jrn::base::StringW url_;
  bool secure_ = false;
  uint16_t port_ = 0;
  jrn::base::StringW host_;
  jrn::base::StringW path_;
  jrn::base::StringW user_agent_;
  jrn::base::StringW verb_;
  jrn::base::StringW http_version_;
  std::list<jrn::base::StringW> request_headers_;
  std::list<jrn::base::StringW> request_cookies_;
  jrn::base::StringA request_body_;

  jrn::base::StringW response_body_;
  std::list<jrn::base::StringW> response_cookies_;
  jrn::base::StringW raw_headers_;
  long status_code_ = 0;
};

#endif  // COMMON_UTILS_WIN_HTTP_REQUEST_H_
