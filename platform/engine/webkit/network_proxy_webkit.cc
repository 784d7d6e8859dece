// The engine's network proxy on WebKitGTK: the data manager's custom proxy.
#include <webkit2/webkit2.h>

#include <string>

#include "platform/engine/network_proxy.h"
#include "platform/engine/webkit/engine_state_webkit.h"

namespace jrn::engine {

bool SetNetworkProxy(const std::string& proxy_uri) {
  EngineStateWebKit* state = GetEngineState();
  if (!state || !state->data_manager || !OnEngineUiThread()) return false;
  if (proxy_uri.empty()) {
    webkit_website_data_manager_set_network_proxy_settings(
        state->data_manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    return true;
  }
  if (!g_uri_is_valid(proxy_uri.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
  // Nothing bypasses it: the proxy passes unmapped hosts through itself.
  const gchar* ignore[] = {nullptr};
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(proxy_uri.c_str(), ignore);
  webkit_website_data_manager_set_network_proxy_settings(state->data_manager,
                                                         WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
  return true;
}

}  // namespace jrn::engine
