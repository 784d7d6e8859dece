// navigator.userAgent and navigator.appVersion as the application gives
// them, in every frame before the page's own scripts run. The HTTP header
// carries the header form (platform/engine/user_agent.h); pages must see
// the exact string, which the header's grammar cannot always hold.
#ifndef JRN_PLATFORM_ENGINE_WEBKIT_EXTENSION_PAGE_USER_AGENT_H_
#define JRN_PLATFORM_ENGINE_WEBKIT_EXTENSION_PAGE_USER_AGENT_H_

#include <string>
#include <vector>

namespace jrn::engine {

// Finds "--page-user-agent=" in the renderer's |argv| and, when present and
// not empty, installs the agent for every new window object.
void InstallPageUserAgent(const std::vector<std::string>& argv);

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_WEBKIT_EXTENSION_PAGE_USER_AGENT_H_
