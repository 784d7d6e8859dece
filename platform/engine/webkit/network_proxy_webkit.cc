// The engine's network proxy on WebKitGTK: the data manager's custom proxy.
#include <dlfcn.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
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

std::string NetworkProcessExecutable() {
  // WebKit runs it from its own library's folder (Debian: <libdir>/
  // webkit2gtk-4.1) or the prefix's libexec folder (other layouts).
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&webkit_get_major_version), &info) || !info.dli_fname) {
    return "";
  }
  char* real = realpath(info.dli_fname, nullptr);
  if (!real) return "";
  std::string library_dir(real);
  free(real);
  library_dir.resize(library_dir.rfind('/'));
  const std::string prefix = library_dir.substr(0, library_dir.find("/lib"));
  for (const std::string& dir : {library_dir, prefix + "/libexec"}) {
    const std::string path = dir + "/webkit2gtk-4.1/WebKitNetworkProcess";
    if (access(path.c_str(), X_OK) != 0) continue;
    // As /proc/<pid>/exe will name it.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) continue;
    std::string found(resolved);
    free(resolved);
    return found;
  }
  return "";
}

}  // namespace jrn::engine
