/*
 * Blocking GET helpers that make up to three attempts, with 3 s connect and total timeouts and 500
 * ms pauses between attempts. RequestGet falls back to HttpDNS when connecting fails and pins the
 * URL's host to the resolved address on the same HttpRequest, so later attempts connect there.
 * RequestGetWithHeaders collects the response headers into a map with lower-cased names and resets
 * body and headers on each attempt.
 */
#include "Common/Utils/HttpRequestUtils.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Common/Utils/DNSUtils.h"
#include "Common/Utils/HttpRequest.h"
#include "base/buffer_queue.h"
#include "base/logging.h"
#include "base/string_conversions.h"

namespace {

constexpr int kMaxAttempts = 3;
constexpr long kTimeoutMs = 3000;
constexpr auto kRetryPause = std::chrono::milliseconds(500);

// HttpDNS lookups in progress on this thread.
thread_local int resolver_depth = 0;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string TrimBoth(const std::string& text) {
  size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  size_t last = text.size();
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// One header line from libcurl, line end included.
size_t OnHeaderLine(CHttpRequestUtils::HeaderMap* map, const char* data,
                    size_t size) {
  if (!map || !data || size == 0) return static_cast<size_t>(-1);
  const std::string line = TrimBoth(std::string(data, size));
  size_t colon = line.find(':');
  if (colon != std::string::npos) {
    StringA name(line.substr(0, colon));
    name.MakeLower();
    map->emplace(name, StringA(TrimBoth(line.substr(colon + 1))));
  } else if (!line.empty()) {
    map->emplace(StringA(line), StringA());
  }
  return size;
}

}  // namespace

StringA CHttpRequestUtils::HostOfUrl(const StringA& url) {
  const std::string& text = url.str();
  size_t scheme_end = text.find("://");
  if (scheme_end == std::string::npos) return StringA();
  size_t start = scheme_end + 3;
  size_t slash = text.find('/', start);
  if (slash == std::string::npos) return StringA();
  return StringA(text.substr(start, slash - start));
}

// Extra request headers exist only after a successful HttpDNS fallback. An attempt that cannot
// connect uses up one attempt and is retried without a pause, so three connect failures return
// empty.
StringA CHttpRequestUtils::RequestGet(const StringA& url) {
  jrn::net::HttpRequest request;
  request.set_connect_timeout_ms(kTimeoutMs);
  request.set_timeout_ms(kTimeoutMs);
  jrn::base::BufferQueue buffer{StringA()};
  std::vector<StringA> headers;
  StringA result;

  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    buffer.Clear();
    const int code = request.Get(url, &buffer, headers.empty() ? nullptr : &headers);

    if (code == jrn::platform::HTTP_COULDNT_CONNECT) {
      LOG(ERROR) << "CHttpRequestUtils::RequestGet Use HttpDNS URL: " << url.str();
      const StringA host = HostOfUrl(url);
      std::string name;
      int port = 0;
      jrn::net::SplitUrlAuthority(url, &name, &port);
      // The resolver's own request goes to an address; asking it about an
      // address, or asking from inside its own request, would only recurse.
      if (!CDNSUtils::IsIPv4Address(name) && resolver_depth == 0) {
        ++resolver_depth;
        const StringA address = CDNSUtils::GetHttpDNS(name);
        --resolver_depth;
        if (!address.IsEmpty()) {
          // The URL keeps its host, so TLS still checks that name; only the
          // connection goes to the resolved address.
          request.PinHost(name + ":" + std::to_string(port), address);
          if (!host.IsEmpty()) headers.assign(1, StringA("Host: ") + host);
        }
      }
      continue;
    }

    char* bytes = nullptr;
    const int64_t size = buffer.CopyAll(&bytes);
    // A negative size ends the loop and keeps the result of an earlier attempt.
    if (size < 0) break;
    result = StringA(std::string(bytes ? bytes : "", static_cast<size_t>(size)));
    free(bytes);
    LOG(INFO) << "CHttpRequestUtils Get: " << jrn::base::Utf8ToAnsi(result).str();

    // Other codes are retried after a pause. The body of the last attempt that got this far is
    // returned even when its code was not OK.
    if (code == jrn::platform::HTTP_OK) break;
    if (code == jrn::platform::HTTP_COULDNT_RESOLVE_HOST) {
      LOG(INFO) << "CHttpRequestUtils Get NetWork Error URL: " << url.str();
      break;
    }
    if (attempt < kMaxAttempts) std::this_thread::sleep_for(kRetryPause);
  }
  return result;
}

// |status| and |headers| describe the last attempt, and its body is returned whether or not it
// succeeded.
StringA CHttpRequestUtils::RequestGetWithHeaders(const StringA& url, long& status,
                                                 HeaderMap& headers) {
  jrn::net::HttpRequest request;
  request.set_connect_timeout_ms(kTimeoutMs);
  request.set_timeout_ms(kTimeoutMs);
  std::string body;
  status = 0;
  auto on_header = [&headers](const char* data, size_t size) {
    return OnHeaderLine(&headers, data, size);
  };

  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    body.clear();
    headers.clear();
    const int code = request.Get(url, &body, on_header);
    status = request.response_code();
    LOG(INFO) << "CHttpRequestUtils Get: " << jrn::base::Utf8ToAnsi(StringA(body)).str();
    if (code == jrn::platform::HTTP_OK) break;
    if (attempt < kMaxAttempts) std::this_thread::sleep_for(kRetryPause);
  }
  return StringA(body);
}
