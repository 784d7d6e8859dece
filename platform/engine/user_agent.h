// The application's user agent in its two forms: what pages read
// (navigator.userAgent, exactly as given) and what goes on the wire, where
// WebKit and servers expect the header's grammar (products and comments).
#ifndef JRN_PLATFORM_ENGINE_USER_AGENT_H_
#define JRN_PLATFORM_ENGINE_USER_AGENT_H_

#include <string>

namespace jrn::engine {

// The nearest valid User-Agent header value: every product keeps its
// tokens ("A/B/C" becomes "A B/C"), characters a token or a comment cannot
// hold are dropped, unbalanced parentheses are closed or dropped, spaces
// are collapsed. "" when nothing valid is left.
std::string UserAgentHeaderValue(const std::string& agent);

// navigator.appVersion for |agent|: what follows "Mozilla/", or the whole.
std::string AppVersionOf(const std::string& agent);

// The renderer switch carrying the exact agent to the web processes.
inline constexpr char kPageUserAgentSwitch[] = "page-user-agent";

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_USER_AGENT_H_
