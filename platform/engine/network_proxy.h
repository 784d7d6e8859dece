// The engine's network session: its proxy, and certificates of a
// deployment's own CA trusted for the browser (never by turning checks
// off, never through the system's store).
#ifndef JRN_PLATFORM_ENGINE_NETWORK_PROXY_H_
#define JRN_PLATFORM_ENGINE_NETWORK_PROXY_H_

#include <string>

namespace jrn::engine {

// Every connection of the engine goes through |proxy_uri|
// ("socks5://user:password@127.0.0.1:port" or "http://…"); empty: back to
// no proxy. UI thread, after Initialize; false before it or for a bad URI.
bool SetNetworkProxy(const std::string& proxy_uri);

// A PEM bundle of extra CAs. A certificate that fails only for lack of
// trust and that chains to one of them, naming its host, is allowed for
// that host when the host is one AddExtraTrustedHost named and the
// certificate has more than a day left. Replacing the CAs drops every
// allowance made before. Empty: none. Any thread; false when the file has
// no CA.
bool SetExtraTrustedCa(const std::string& ca_file);

// |host| (no port) is one the extra CAs may vouch for. Any thread.
void AddExtraTrustedHost(const std::string& host);

// Checks the certificate served for |host| at |address|:|port| (one TLS
// handshake, bounded) against the extra CAs and, when it verifies for
// |host|, allows it for the engine's loads of |host|. Blocks; any thread
// but the UI thread (the allow is handed to it and awaited, bounded). True
// when the host's certificate is allowed.
bool TrustHostCertificate(const std::string& host, int port, const std::string& address);

// Forgets the allowed certificates, the extra CAs and their hosts; checks
// under way end at once (the host mapping's Stop, tests). Any thread.
void ResetExtraTrust();

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_NETWORK_PROXY_H_
