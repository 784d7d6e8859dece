#include "easy_cef/src/cef_v8_handler_impl.h"

#include "easy_cef/src/process_message_names.h"
#include "easy_cef/src/script_value_conversion.h"
#include "platform/engine/engine_log.h"
#include "platform/engine/process_message.h"

namespace jrn::easy_cef {

bool CefV8HandlerImp::Execute(const std::string& name, engine::V8ValuePtr object,
                              const engine::V8ValueList& arguments, engine::V8ValuePtr& retval,
                              std::string& exception) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CefV8HandlerImp::Execute" << "Enter";
  ENGINE_LOG(INFO) << "name=" << name;
  engine::V8ContextPtr context = engine::GetCurrentV8Context();
  engine::BrowserPtr browser = context ? context->GetBrowser() : nullptr;

  if (name != kRegisterCppNotifyCppFunc) {
    auto message = engine::ProcessMessage::Create(RENDER_2_BROWSER_JS_CALL_CPP_MSG);
    engine::ListValue* args = message->GetArgumentList();
    args->SetString(0, name);
    for (size_t i = 0; i < arguments.size(); ++i) {
      args->Set(i + 1, ScriptValueToListValue(arguments[i]));
    }
    if (browser) browser->SendProcessMessage(engine::PID_BROWSER, message);
  } else if (arguments.size() == 2 && arguments[0] && arguments[0]->IsString() && arguments[1] &&
             arguments[1]->IsFunction() && browser) {
    const std::string func_name = arguments[0]->GetStringValue();
    const int browser_id = browser->GetIdentifier();
    callbacks_->insert({{func_name, browser_id}, {context, arguments[1]}});
    ENGINE_LOG(INFO) << "func_name=" << func_name << ",browser_id=" << browser_id;
  } else {
    ENGINE_LOG(INFO) << "function " << kRegisterCppNotifyCppFunc << "parameter error";
  }

  ENGINE_LOG(INFO) << "jrn::easy_cef::CefV8HandlerImp::Execute" << " Exit";
  return true;
}

}  // namespace jrn::easy_cef
