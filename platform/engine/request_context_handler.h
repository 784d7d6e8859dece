// Handler of the request context all browsers share. Engine UI thread.
#ifndef JRN_PLATFORM_ENGINE_REQUEST_CONTEXT_HANDLER_H_
#define JRN_PLATFORM_ENGINE_REQUEST_CONTEXT_HANDLER_H_

#include <memory>
#include <string>

namespace jrn::engine {

enum PluginPolicy {
  PLUGIN_POLICY_ALLOW,
  PLUGIN_POLICY_DETECT_IMPORTANT,
  PLUGIN_POLICY_BLOCK,
  PLUGIN_POLICY_DISABLE,
};

class RequestContextHandler {
 public:
  virtual ~RequestContextHandler() = default;
  // Null keeps the engine's global cookie store.
  virtual void* GetCookieManager() { return nullptr; }
  // True when |policy| was changed.
  virtual bool OnBeforePluginLoad(const std::string& mime_type, const std::string& plugin_url,
                                  const std::string& top_origin_url, PluginPolicy* policy) {
    return false;
  }
};

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_REQUEST_CONTEXT_HANDLER_H_
