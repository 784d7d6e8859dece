/*
 * Checks that the request-context handler's plugin hook sets the policy to allow only for the
 * exact lowercase PDF MIME type, and reports a change only when it rewrote the policy. Other
 * types, uppercase PDF included, are left as they are. The handler also returns no cookie manager.
 */
#include "easy_cef/src/client_request_context_handler.h"

#include <gtest/gtest.h>

namespace jrn::easy_cef {
namespace {

using engine::PluginPolicy;

TEST(ClientRequestContextHandlerTest, OnlyPdfIsLetThrough) {
  struct Case {
    const char* mime;
    PluginPolicy before;
    bool changed;
    PluginPolicy after;
  } cases[] = {
      {"application/pdf", engine::PLUGIN_POLICY_BLOCK, true, engine::PLUGIN_POLICY_ALLOW},
      {"application/pdf", engine::PLUGIN_POLICY_DISABLE, true, engine::PLUGIN_POLICY_ALLOW},
      {"application/pdf", engine::PLUGIN_POLICY_ALLOW, false, engine::PLUGIN_POLICY_ALLOW},
      {"application/x-shockwave-flash", engine::PLUGIN_POLICY_BLOCK, false,
       engine::PLUGIN_POLICY_BLOCK},
      {"APPLICATION/PDF", engine::PLUGIN_POLICY_BLOCK, false, engine::PLUGIN_POLICY_BLOCK},
  };
  ClientRequestContextHandler handler;
  for (const auto& c : cases) {
    // policy is both input and output; an already-allowed PDF gives false because nothing is
    // rewritten.
    PluginPolicy policy = c.before;
    EXPECT_EQ(handler.OnBeforePluginLoad(c.mime, "", "", &policy), c.changed) << c.mime;
    EXPECT_EQ(policy, c.after) << c.mime;
  }
  EXPECT_EQ(handler.GetCookieManager(), nullptr);
}

}  // namespace
}  // namespace jrn::easy_cef
