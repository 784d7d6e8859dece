// What the in-memory engine's network session was given (tests).
#ifndef JRN_PLATFORM_ENGINE_FAKE_NETWORK_PROXY_FAKE_H_
#define JRN_PLATFORM_ENGINE_FAKE_NETWORK_PROXY_FAKE_H_

#include <set>
#include <string>
#include <vector>

namespace jrn::engine {

struct FakeNetwork {
  static FakeNetwork& Get();
  void Reset() { *this = FakeNetwork(); }

  std::string proxy_uri;       // last SetNetworkProxy
  std::string extra_ca_file;   // last SetExtraTrustedCa
  std::set<std::string> trusted_hosts;  // AddExtraTrustedHost since the reset
  // "host:port@address" of every TrustHostCertificate call.
  std::vector<std::string> trust_checks;
  bool trust_answer = false;   // what TrustHostCertificate answers
};

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_FAKE_NETWORK_PROXY_FAKE_H_
