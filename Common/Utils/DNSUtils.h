// HttpDNS resolver and health checks of the platform's domains. Every
// operation blocks its caller for its HTTP requests; nothing throws.
#ifndef COMMON_UTILS_DNS_UTILS_H_
#define COMMON_UTILS_DNS_UTILS_H_

#include "base/string_a.h"

using jrn::base::StringA;

class CDNSUtils {
 public:
  // First IPv4 address the HttpDNS service gives for |host|, in its plain
  // form, or empty.
  // Any thread; nothing is cached.
  static StringA GetHttpDNS(const StringA& host);
  // True when https://<domain>/domain/health/check/<ticks> answers with a
  // "healthcheck" header equal to MakeHealthToken of the body's timestamp.
  static bool CheckDomainHealth(const StringA& domain);
  // Checks the API hosts in order, stopping at the first failure. The host
  // list (test or production variants) is fixed by the first call; make it
  // from one thread during start-up.
  static bool CheckApiDomains(bool test);
  // The body's "timestamp" member as decimal text (integral JSON numbers in
  // the signed 64-bit range only), or empty.
  static StringA GetDomainTimeStamp(const StringA& body);
  // The whole text is a dotted IPv4 address (groups 0-255; one or two
  // digits may carry a leading zero, three digits must lie in 100-255).
  static bool IsIPv4Address(const StringA& host);
  // The same address without leading zeros ("01.02.3.4" -> "1.2.3.4");
  // empty when |address| is not one.
  static StringA PlainIPv4(const StringA& address);

  static StringA BuildHttpDNSUrl(const StringA& host);
  static StringA MakeHealthToken(const StringA& timestamp);
  static StringA Sha256Hex(const StringA& bytes);

  // Forgets the API host list (tests only).
  static void ResetForTesting();
};

#endif  // COMMON_UTILS_DNS_UTILS_H_
