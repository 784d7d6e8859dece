/*
 * Builds the two origin lists handed to the engine's bridge policy. Each address is cut to its
 * host and port, normalised, and added once in order, so the first source to name an origin fixes
 * its place. TrustedBridgeTopOrigins takes only the web client and the start address.
 * TrustedBridgeOrigins adds the API hosts, the test hosts in test mode, and the deployment's extra
 * origins.
 */
#include "Launcher/UI/bridge_origins.h"

#include <set>

#include "base/logging.h"
#include "easy_cef/src/bridge_origin_policy.h"

namespace {

using jrn::easy_cef::NormalizeOrigin;

// "host[:port]" of an address or a bare host; "" when there is none.
std::string Authority(const std::string& address) {
  const size_t scheme = address.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = address.find_first_of("/?#", start);
  return address.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class OriginList {
 public:
  void Add(const std::string& origin) {
    const std::string normal = NormalizeOrigin(origin);
    // Duplicates and addresses that normalise to nothing are dropped; seen_ does the check while
    // list_ keeps first-come order.
    if (!normal.empty() && seen_.insert(normal).second) list_.push_back(normal);
  }
  // https always; http too in test mode.
  void AddHost(const std::string& authority, bool test_mode) {
    if (authority.empty()) return;
    Add("https://" + authority);
    if (test_mode) Add("http://" + authority);
  }
  std::vector<std::string> Take() { return std::move(list_); }

 private:
  std::set<std::string> seen_;
  std::vector<std::string> list_;
};

}  // namespace

std::vector<std::string> TrustedBridgeTopOrigins(const Deployment& deployment,
                                                 const std::string& main_url, bool test_mode) {
  OriginList origins;
  origins.AddHost(Authority(deployment.web_client_url.str()), test_mode);
  origins.AddHost(Authority(main_url), test_mode);
  return origins.Take();
}

std::vector<std::string> TrustedBridgeOrigins(const Deployment& deployment,
                                              const std::string& main_url, bool test_mode) {
  OriginList origins;
  origins.AddHost(Authority(deployment.web_client_url.str()), test_mode);
  // The window turns a configured http start address into https outside
  // test mode; the origin follows it.
  origins.AddHost(Authority(main_url), test_mode);
  // API hosts and test hosts get https only, even in test mode.
  for (const StringA& host : deployment.api_hosts) origins.AddHost(Authority(host.str()), false);
  if (test_mode) {
    for (const StringA& host : deployment.api_test_hosts) {
      origins.AddHost(Authority(host.str()), false);
    }
  }
  for (const StringA& extra : deployment.bridge_origins) {
    const std::string normal = NormalizeOrigin(extra.str());
    // Extras must already be https, except in test mode where any non-empty origin passes.
    if (normal.rfind("https://", 0) == 0 || (test_mode && !normal.empty())) {
      origins.Add(normal);
    } else {
      LOG(ERROR) << "bridge origin ignored (https only): " << extra.str();
    }
  }
  return origins.Take();
}
