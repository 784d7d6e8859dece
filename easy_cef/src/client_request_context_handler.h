// Handler of the request context every browser shares. Engine UI thread.
#ifndef JRN_EASY_CEF_SRC_CLIENT_REQUEST_CONTEXT_HANDLER_H_
#define JRN_EASY_CEF_SRC_CLIENT_REQUEST_CONTEXT_HANDLER_H_

#include "platform/engine/request_context_handler.h"

namespace jrn::easy_cef {

class ClientRequestContextHandler : public engine::RequestContextHandler {
 public:
  // The engine's global cookie store.
  void* GetCookieManager() override { return nullptr; }
  // PDF documents may always load their viewer; nothing else is changed.
  bool OnBeforePluginLoad(const std::string& mime_type, const std::string& plugin_url,
                          const std::string& top_origin_url,
                          engine::PluginPolicy* policy) override;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_CLIENT_REQUEST_CONTEXT_HANDLER_H_
