// The launcher's blocking HTTP(S) GET with the HttpDNS fallback. Runs on
// the caller's thread; reentrant (each call has its own transfer). Blocks
// for up to three transfers of 3 s each plus the pauses and, in RequestGet,
// the nested HttpDNS request. TLS peers are verified with their host names
// (CA file from the deployment configuration when it names one).
#ifndef COMMON_UTILS_HTTP_REQUEST_UTILS_H_
#define COMMON_UTILS_HTTP_REQUEST_UTILS_H_

#include <map>

#include "base/string_a.h"

using jrn::base::StringA;

class CHttpRequestUtils {
 public:
  using HeaderMap = std::map<StringA, StringA>;

  // Body of the last attempt (any HTTP status), or empty.
  static StringA RequestGet(const StringA& url);
  // Body; |status| gets the HTTP status of the last attempt (0 when none
  // arrived). |headers| is cleared, then filled with lower-cased names and
  // trimmed values, first occurrence winning; the status line is kept as a
  // name with an empty value.
  static StringA RequestGetWithHeaders(const StringA& url, long& status,
                                       HeaderMap& headers);

  // The host part of |url|: text between the first "://" and the next "/"
  // (port included); empty where either is missing.
  static StringA HostOfUrl(const StringA& url);
};

#endif  // COMMON_UTILS_HTTP_REQUEST_UTILS_H_
