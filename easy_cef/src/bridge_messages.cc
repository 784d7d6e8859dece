/*
 * Converts between engine process messages and the bridge's browser-side values. Two parsers check
 * a renderer message's name and read its positional arguments into plain structs. The builder
 * packs a function name and optional variants into a message bound for the renderer.
 */
#include "easy_cef/src/bridge_messages.h"

#include "easy_cef/src/process_message_names.h"
#include "easy_cef/src/variant_conversion.h"

namespace jrn::easy_cef {

bool ParseJsCallMessage(const engine::ProcessMessage& message, JsNotifyCall* call) {
  if (message.GetName() != RENDER_2_BROWSER_JS_CALL_CPP_MSG) return false;
  const engine::ListValue& args = message.args();
  // The size check comes last, but the first three tests already ensure position 0 exists; a call
  // with only the function name has no argument to deliver and is refused.
  if (args.empty() || args.GetType(0) != engine::VTYPE_STRING ||
      args.GetString(0) != kJSNotifyCppFunc || args.GetSize() < 2) {
    return false;
  }
  // A non-string first argument becomes "" rather than rejecting the call.
  call->first = args.GetType(1) == engine::VTYPE_STRING ? args.GetString(1) : std::string();
  call->rest.clear();
  // Arguments from position 2 on are converted in order, so rest[0] is the page's second argument.
  for (size_t i = 2; i < args.GetSize(); ++i) call->rest.push_back(ListValueToVariant(args.Get(i)));
  return true;
}

bool ParseContextCreatedMessage(const engine::ProcessMessage& message, ContextCreated* created) {
  if (message.GetName() != RENDER_2_BROWSER_CONTEXT_CREATED_MSG) return false;
  const engine::ListValue& args = message.args();
  // Positions are read without type or count checks.
  created->url = args.GetString(0);
  created->frame_id = args.GetInt(1);
  return true;
}

engine::ProcessMessagePtr BuildCppCallJsMessage(const std::string& function_name,
                                                const platform::VariantList* variants) {
  auto message = engine::ProcessMessage::Create(BROWSER_2_RENDER_CPP_CALL_JS_MSG);
  engine::ListValue* args = message->GetArgumentList();
  // The function name occupies position 0, so variant i goes to position i+1.
  args->SetString(0, function_name);
  if (variants) {
    for (size_t i = 0; i < variants->size(); ++i) {
      SetListValueFromVariant(args, i + 1, (*variants)[i]);
    }
  }
  return message;
}

}  // namespace jrn::easy_cef
