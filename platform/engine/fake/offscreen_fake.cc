// The in-memory engine has no pixels: an off-screen browser is a plain
// fake browser and has no off-screen host (the library's off-screen rules
// are tested against hosts of the tests' own).
#include "platform/engine/offscreen.h"

namespace jrn::engine {

bool CreateOffscreenBrowser(std::shared_ptr<Client> client, std::shared_ptr<RenderHandler> handler,
                            const std::string& url, const BrowserSettings& settings,
                            std::shared_ptr<RequestContextHandler> request_context_handler) {
  if (!handler) return false;
  return CreateBrowser(WindowInfo{}, std::move(client), url, settings,
                       std::move(request_context_handler));
}

OffscreenHost* GetOffscreenHost(const BrowserPtr&) { return nullptr; }

}  // namespace jrn::engine
