// The browser library's own HttpDNS lookup: the signed "sign_d" request to
// a random service address, up to three attempts with a pause, and a
// process-wide cache of non-empty answers. A lookup blocks only the
// callers asking for the same uncached host; known hosts answer at once.
// Thread-safe.
#ifndef JRN_EASY_CEF_SRC_HTTPDNS_LOOKUP_H_
#define JRN_EASY_CEF_SRC_HTTPDNS_LOOKUP_H_

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace jrn::easy_cef {

struct HttpDnsConfig {
  std::vector<std::string> service_addresses;  // "a.b.c.d" or "a.b.c.d:port"
  std::string account_id;
  std::string secret;  // signing secret; never logged
  bool allow_local_answers = false;  // loopback and private ranges
  int attempts = 3;
  int pause_ms = 2000;               // after a failed attempt
  long attempt_timeout_ms = 3000;    // connect and whole exchange
};

class HttpDnsLookup {
 public:
  explicit HttpDnsLookup(HttpDnsConfig config);

  // The cached address of |host| or a fresh lookup's; empty when none
  // or when it lies in a range the configuration refuses (not cached, so
  // the next call asks again). Any thread.
  std::string Resolve(const std::string& host);
  // The cached address, without asking the service.
  std::string Cached(const std::string& host) const;
  // One lookup with its attempts, bypassing the cache.
  std::string Query(const std::string& host) const;
  // While set, lookups end at once with an empty answer (not cached) and
  // pauses between attempts are cut short (exit). Any thread.
  void SetCancelled(bool cancelled);

  // The signed request URL for |host| at |service_address| (tests).
  std::string BuildUrl(const std::string& service_address, const std::string& host) const;
  // The answer's address: "ips"[0] when it is a dotted IPv4 text, else
  // empty. Trailing commas are accepted.
  static std::string ParseAnswer(const std::string& body);

 private:
  struct InFlight {
    bool done = false;
    std::string answer;
  };

  HttpDnsConfig config_;
  mutable std::mutex lock_;
  std::condition_variable finished_;
  std::map<std::string, std::string> cache_;
  std::map<std::string, std::shared_ptr<InFlight>> in_flight_;
  mutable std::condition_variable cancel_cv_;  // with lock_
  bool cancelled_ = false;                      // under lock_
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_HTTPDNS_LOOKUP_H_
