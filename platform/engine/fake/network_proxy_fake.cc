#include <mutex>

#include "platform/engine/fake/fake_engine.h"
#include "platform/engine/fake/network_proxy_fake.h"
#include "platform/engine/network_proxy.h"

namespace jrn::engine {

namespace {
std::mutex g_lock;  // trust checks come from proxy threads
}  // namespace

FakeNetwork& FakeNetwork::Get() {
  static FakeNetwork network;
  return network;
}

bool SetNetworkProxy(const std::string& proxy_uri) {
  const FakeEngine& engine = FakeEngine::Get();
  if (!engine.initialized || engine.shut_down) return false;
  FakeNetwork::Get().proxy_uri = proxy_uri;
  return true;
}

bool SetExtraTrustedCa(const std::string& ca_file) {
  std::lock_guard<std::mutex> hold(g_lock);
  FakeNetwork::Get().extra_ca_file = ca_file;
  return !ca_file.empty();
}

void AddExtraTrustedHost(const std::string& host) {
  std::lock_guard<std::mutex> hold(g_lock);
  FakeNetwork::Get().trusted_hosts.insert(host);
}

bool TrustHostCertificate(const std::string& host, int port, const std::string& address) {
  std::lock_guard<std::mutex> hold(g_lock);
  FakeNetwork& network = FakeNetwork::Get();
  network.trust_checks.push_back(host + ":" + std::to_string(port) + "@" + address);
  return network.trust_answer;
}

void ResetExtraTrust() {
  std::lock_guard<std::mutex> hold(g_lock);
  FakeNetwork::Get().extra_ca_file.clear();
  FakeNetwork::Get().trusted_hosts.clear();
}

}  // namespace jrn::engine
