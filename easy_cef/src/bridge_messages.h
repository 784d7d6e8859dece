// The browser side of the bridge's process messages: what the client
// handler reads from the renderer and what NotifyJS sends to it.
// Any browser-process thread.
#ifndef JRN_EASY_CEF_SRC_BRIDGE_MESSAGES_H_
#define JRN_EASY_CEF_SRC_BRIDGE_MESSAGES_H_

#include <cstdint>
#include <string>

#include "platform/engine/process_message.h"
#include "platform/os/variant.h"

namespace jrn::easy_cef {

// A page call of KemoApp.JSNotifyCppFunc, as the page delegate gets it.
struct JsNotifyCall {
  std::string first;               // UTF-8; "" when the first argument was no string
  platform::VariantList rest;      // the arguments after the first
};

// True when |message| is a RENDER_2_BROWSER_JS_CALL_CPP_MSG that reaches
// the page delegate: [0] is "JSNotifyCppFunc" and the page passed at least
// one argument. Fills |call| then.
bool ParseJsCallMessage(const engine::ProcessMessage& message, JsNotifyCall* call);

struct ContextCreated {
  std::string url;
  int32_t frame_id = 0;
};

// RENDER_2_BROWSER_CONTEXT_CREATED_MSG: [0] the frame's URL, [1] its
// identifier; a missing or mistyped position reads as "" or 0. False for
// any other message.
bool ParseContextCreatedMessage(const engine::ProcessMessage& message, ContextCreated* created);

// BROWSER_2_RENDER_CPP_CALL_JS_MSG for the page function registered as
// |function_name|; |variants| may be null (no arguments).
engine::ProcessMessagePtr BuildCppCallJsMessage(const std::string& function_name,
                                                const platform::VariantList* variants);

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_BRIDGE_MESSAGES_H_
