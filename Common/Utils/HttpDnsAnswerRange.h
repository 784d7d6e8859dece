// Which addresses an HttpDNS answer may name. The answer becomes a
// connection target for the platform's hosts (TLS still checks the name),
// so it must not turn those connections towards this machine, the local
// network or addresses no host has.
#ifndef COMMON_UTILS_HTTP_DNS_ANSWER_RANGE_H_
#define COMMON_UTILS_HTTP_DNS_ANSWER_RANGE_H_

#include <string>

enum class HttpDnsAnswerRange {
  kPublic,
  // Loopback 127/8 and the private ranges 10/8, 172.16/12, 192.168/16 and
  // 100.64/10: only where the deployment allows them.
  kLocal,
  // 0/8, link-local 169.254/16, multicast 224/4, 240/4 with the broadcast
  // address, and text that is no dotted IPv4 address.
  kRefused,
};

HttpDnsAnswerRange ClassifyHttpDnsAnswer(const std::string& address);

// True when |address| may be used; |allow_local| is the deployment's
// [httpdns] allow_local_answers.
bool HttpDnsAnswerAllowed(const std::string& address, bool allow_local);

#endif  // COMMON_UTILS_HTTP_DNS_ANSWER_RANGE_H_
