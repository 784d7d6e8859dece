// The origin a connection may be opened to ahead of a first load. The
// address comes from the settings files, so only a plain https origin
// passes: nothing of it can become markup or another scheme.
#ifndef JRN_PLATFORM_ENGINE_PRECONNECT_ORIGIN_H_
#define JRN_PLATFORM_ENGINE_PRECONNECT_ORIGIN_H_

#include <string>

namespace jrn::engine {

// "https://<host>[:<port>]" of an https |url| whose host is a DNS name or
// an IPv4 address (letters, digits, '-', '.') and whose port, when given,
// is 1-65535; the host lower-cased. Empty for anything else.
std::string PreconnectOrigin(const std::string& url);

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_PRECONNECT_ORIGIN_H_
