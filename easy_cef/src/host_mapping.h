// Request host rewriting for the browser, kept safe: pages keep host names
// in their URLs while the connections of mapped hosts go to the address
// HttpDNS (or the deployment's static host table) gave. A loopback
// forwarding proxy of our own is the engine's network proxy; it tunnels a
// mapped host's CONNECT to the mapped address, so TLS still verifies the
// host name and cookies and origins stay as they were. The table is
// process-wide because the engine's proxy belongs to its network session,
// not to one browser. The deployment's test-only CA is trusted by the
// browser for the deployment's hosts (checked by us, never by turning
// verification off).
#ifndef JRN_EASY_CEF_SRC_HOST_MAPPING_H_
#define JRN_EASY_CEF_SRC_HOST_MAPPING_H_

#include <memory>
#include <string>
#include <vector>

namespace jrn::easy_cef {

class HostMappingState;
class HttpDnsLookup;

class HostMapping {
 public:
  // The process's one instance, made on first use. Any thread.
  static HostMapping* Get();

  // After the engine started (launcher's main thread): starts the proxy,
  // makes it the engine's network proxy, loads the deployment's static
  // host table and CA. True when the proxy runs; calling again is a no-op.
  bool Start();
  // After the engine's shutdown (launcher's main thread): stops and joins
  // the proxy thread. Mappings are kept; Start runs it again.
  void Stop();

  // SetHostMapping: |host| (the web client's name) connects to |ip|; every
  // name of |hosts| connects to its own HttpDNS address (ResolveHostIp),
  // looked up when first needed. Entries are never removed; a later |ip|
  // for the same host replaces the earlier one. Any thread.
  void Add(const std::string& ip, const std::string& host, const std::vector<std::string>& hosts);

  // The cached HttpDNS lookup: IPv4 text or empty. Empty answers are not
  // cached; up to three attempts with a pause between them. Blocks only
  // callers asking for the same uncached host. Any thread.
  std::string ResolveHostIp(const std::string& host);

  // Where a connection for |host| (no port) goes: its mapped or static
  // address, a fresh lookup for listed hosts, else empty (connect to the
  // name as given). Any thread; may block on that host's lookup.
  std::string TargetAddress(const std::string& host);

  // Checks the certificate of an https |url|'s host against the
  // deployment's CA now, on a thread of its own, as the proxy would before
  // the first tunnel to it, so that tunnel need not wait for it. After
  // Start; Stop ends and joins it. Once per Start.
  void CheckAhead(const std::string& url);

  // True while the proxy runs; its loopback port (0 when stopped).
  bool running() const;
  int proxy_port() const;

  HostMapping();
  ~HostMapping();
  HostMapping(const HostMapping&) = delete;
  HostMapping& operator=(const HostMapping&) = delete;

 private:
  HttpDnsLookup* Lookup();  // made from the deployment on first use
  // Before a tunnel to |host|:|port| at |address|: the engine is told to
  // accept the host's certificate from the deployment's CA when it chains
  // to it. Connection threads and CheckAhead's.
  void PrepareTunnel(const std::string& host, int port, const std::string& address);

  std::unique_ptr<HostMappingState> state_;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_HOST_MAPPING_H_
