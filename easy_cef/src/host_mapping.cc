#include "easy_cef/src/host_mapping.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "Common/Utils/DNSUtils.h"
#include "Common/Utils/Deployment.h"
#include "easy_cef/src/httpdns_lookup.h"
#include "platform/engine/engine_log.h"
#include "platform/engine/network_proxy.h"
#include "platform/proxy/forwarding_proxy.h"

namespace jrn::easy_cef {

namespace {

// "Name:port" -> "name"; the proxy sees host and port apart.
std::string HostOnly(const std::string& host) {
  std::string name = host;
  const size_t colon = host.find(':');
  if (colon != std::string::npos && colon == host.rfind(':') &&
      host.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
    name.resize(colon);
  }
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

std::string HostOfUrl(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  std::string authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string::npos) authority = authority.substr(authority.rfind('@') + 1);
  return HostOnly(authority);
}

std::string RandomSecret() {
  std::random_device device;  // the kernel's random source
  std::string text;
  for (int i = 0; i < 8; ++i) {
    char part[9];
    std::snprintf(part, sizeof(part), "%08x", static_cast<unsigned>(device()));
    text += part;
  }
  return text;
}

constexpr char kProxyUser[] = "launcher";
constexpr auto kRecheckAfter = std::chrono::seconds(60);

}  // namespace

class HostMappingState {
 public:
  std::mutex lock;
  std::map<std::string, std::string> mapped;        // Add's host -> ip
  std::set<std::string> listed;                     // Add's hosts: HttpDNS
  std::map<std::string, std::string> static_table;  // deployment [hosts]
  std::set<std::string> trust_scope;                // hosts the extra CA may vouch for
  bool extra_ca = false;
  // host:port whose certificate check failed, and when: not checked again
  // for a while (a non-TLS tunnel would pay a handshake time-out each time).
  std::map<std::string, std::chrono::steady_clock::time_point> failed_checks;
  std::unique_ptr<HttpDnsLookup> lookup;

  std::mutex run_lock;  // Start/Stop/CheckAhead
  platform::ForwardingProxy proxy;
  std::thread ahead;  // CheckAhead's
};

HostMapping* HostMapping::Get() {
  static HostMapping* instance = new HostMapping();  // lives to the process's end
  return instance;
}

HostMapping::HostMapping() : state_(std::make_unique<HostMappingState>()) {}

HostMapping::~HostMapping() { Stop(); }

bool HostMapping::Start() {
  std::lock_guard<std::mutex> run(state_->run_lock);
  if (state_->proxy.running()) return true;
  const Deployment deployment = GetDeployment();
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    // The deployment may have changed since the last Start: its hosts are
    // read anew; hosts that Add named stay.
    state_->static_table.clear();
    state_->trust_scope.clear();
    for (const auto& [name, ip] : state_->mapped) state_->trust_scope.insert(name);
    state_->trust_scope.insert(state_->listed.begin(), state_->listed.end());
    for (const auto& [name, address] : deployment.host_addresses) {
      if (!CDNSUtils::IsIPv4Address(address)) continue;
      state_->static_table[HostOnly(name.str())] = address.str();
      state_->trust_scope.insert(HostOnly(name.str()));
    }
    for (const auto* list : {&deployment.api_hosts, &deployment.api_test_hosts}) {
      for (const auto& host : *list) state_->trust_scope.insert(HostOnly(host.str()));
    }
    for (const auto& host : {deployment.channel_host, deployment.update_host}) {
      if (!host.IsEmpty()) state_->trust_scope.insert(HostOnly(host.str()));
    }
    for (const auto& url : {deployment.web_client_url, deployment.chat_url,
                            deployment.platform_web_address}) {
      const std::string host = HostOfUrl(url.str());
      if (!host.empty()) state_->trust_scope.insert(host);
    }
    state_->extra_ca = !deployment.ca_file.IsEmpty() &&
                       engine::SetExtraTrustedCa(deployment.ca_file.str());
    for (const auto& host : state_->trust_scope) engine::AddExtraTrustedHost(host);
  }

  platform::ForwardingProxyOptions options;
  options.username = kProxyUser;
  options.password = RandomSecret();
  options.resolve = [this](const std::string& host) { return TargetAddress(host); };
  options.before_tunnel = [this](const std::string& host, int port, const std::string& address) {
    PrepareTunnel(host, port, address);
  };
  if (!state_->proxy.Start(options)) {
    ENGINE_LOG(ERROR) << "HostMapping::Start proxy did not start";
    return false;
  }
  // SOCKS5: the engine proves the secret on every connection before its
  // request, where over HTTP it sends credentials only after a refusal (and
  // a refused plain-http page never loads).
  const std::string uri = "socks5://" + options.username + ":" + options.password +
                          "@127.0.0.1:" + std::to_string(state_->proxy.port());
  if (!engine::SetNetworkProxy(uri)) {
    ENGINE_LOG(ERROR) << "HostMapping::Start the engine refused its proxy";
    state_->proxy.Stop();
    return false;
  }
  return true;
}

void HostMapping::Stop() {
  std::lock_guard<std::mutex> run(state_->run_lock);
  if (!state_->proxy.running()) return;
  // Lookups and certificate checks under way end first, so the proxy's
  // threads are joined without waiting for the network.
  engine::ResetExtraTrust();
  HttpDnsLookup* lookup = Lookup();
  lookup->SetCancelled(true);
  if (state_->ahead.joinable()) state_->ahead.join();
  state_->proxy.Stop();
  lookup->SetCancelled(false);
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->extra_ca = false;
  state_->failed_checks.clear();
}

void HostMapping::PrepareTunnel(const std::string& host, int port, const std::string& address) {
  const std::string name = HostOnly(host);
  const std::string key = name + ":" + std::to_string(port);
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    if (!state_->extra_ca || state_->trust_scope.count(name) == 0) return;
    auto failed = state_->failed_checks.find(key);
    if (failed != state_->failed_checks.end() && now - failed->second < kRecheckAfter) return;
  }
  // The engine then accepts this host's certificate from the extra CA.
  if (engine::TrustHostCertificate(name, port, address)) return;
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->failed_checks[key] = now;
}

void HostMapping::CheckAhead(const std::string& url) {
  if (url.rfind("https://", 0) != 0) return;
  std::string authority = url.substr(8);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string::npos) return;  // not a start address we make
  const std::string host = HostOnly(authority);
  int port = 443;
  if (host.size() < authority.size()) port = std::atoi(authority.c_str() + host.size() + 1);
  std::lock_guard<std::mutex> run(state_->run_lock);
  if (!state_->proxy.running() || state_->ahead.joinable() || host.empty()) return;
  state_->ahead = std::thread([this, host, port] { PrepareTunnel(host, port, TargetAddress(host)); });
}

void HostMapping::Add(const std::string& ip, const std::string& host,
                      const std::vector<std::string>& hosts) {
  std::vector<std::string> changed;
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    // The address becomes a connection target: an IPv4 address only.
    const std::string name = HostOnly(host);
    if (!name.empty() && CDNSUtils::IsIPv4Address(ip)) {
      auto& mapped = state_->mapped[name];
      if (mapped != ip) changed.push_back(name);
      mapped = ip;
      state_->trust_scope.insert(name);
      engine::AddExtraTrustedHost(name);
    }
    for (const auto& listed : hosts) {
      const std::string listed_name = HostOnly(listed);
      if (listed_name.empty()) continue;
      if (state_->listed.insert(listed_name).second) changed.push_back(listed_name);
      state_->trust_scope.insert(listed_name);
      engine::AddExtraTrustedHost(listed_name);
    }
  }
  // Connections the engine keeps open for these hosts still go to the old
  // target: they end, and the next request connects anew.
  for (const auto& name : changed) state_->proxy.CloseConnectionsFor(name);
}

HttpDnsLookup* HostMapping::Lookup() {
  std::lock_guard<std::mutex> hold(state_->lock);
  if (!state_->lookup) {
    const Deployment deployment = GetDeployment();
    HttpDnsConfig config;
    for (const auto& address : deployment.httpdns_addresses) {
      config.service_addresses.push_back(address.str());
    }
    config.account_id = deployment.httpdns_account_id.str();
    config.secret = deployment.httpdns_secret.str();
    config.allow_local_answers = deployment.httpdns_allow_local;
    state_->lookup = std::make_unique<HttpDnsLookup>(config);
  }
  return state_->lookup.get();  // never replaced once made
}

std::string HostMapping::ResolveHostIp(const std::string& host) {
  return Lookup()->Resolve(HostOnly(host));
}

std::string HostMapping::TargetAddress(const std::string& host) {
  const std::string name = HostOnly(host);
  bool listed;
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    auto mapped = state_->mapped.find(name);
    if (mapped != state_->mapped.end()) return mapped->second;
    listed = state_->listed.count(name) > 0;
  }
  if (listed) {
    std::string ip = ResolveHostIp(name);
    if (!ip.empty()) return ip;
  }
  std::lock_guard<std::mutex> hold(state_->lock);
  auto fixed = state_->static_table.find(name);
  return fixed == state_->static_table.end() ? "" : fixed->second;
}

bool HostMapping::running() const { return state_->proxy.running(); }

int HostMapping::proxy_port() const { return state_->proxy.port(); }

}  // namespace jrn::easy_cef
