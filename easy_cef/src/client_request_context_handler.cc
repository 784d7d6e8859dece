/*
 * Lets PDF content load its plugin by turning any other policy into allow.
 */
#include "easy_cef/src/client_request_context_handler.h"

namespace jrn::easy_cef {

bool ClientRequestContextHandler::OnBeforePluginLoad(const std::string& mime_type,
                                                     const std::string& plugin_url,
                                                     const std::string& top_origin_url,
                                                     engine::PluginPolicy* policy) {
  // True only when the policy was changed; a null policy, another MIME type or an existing allow
  // all return false.
  if (policy && mime_type == "application/pdf" && *policy != engine::PLUGIN_POLICY_ALLOW) {
    *policy = engine::PLUGIN_POLICY_ALLOW;
    return true;
  }
  return false;
}

}  // namespace jrn::easy_cef
