/*
 * Handles calls of the page's native functions in the renderer. Execute branches on the function
 * name: the registration function stores a callback and its context in the shared table after
 * MayRegister checks the frame's origin against the policy. Every other name is forwarded, with
 * its arguments converted, to the browser process. MayRegister derives the top-level origin from
 * the frame itself or from the browser's main frame.
 */
#include "easy_cef/src/cef_v8_handler_impl.h"

#include "base/log_escape.h"
#include "easy_cef/src/process_message_names.h"
#include "easy_cef/src/script_value_conversion.h"
#include "platform/engine/engine_log.h"
#include "platform/engine/process_message.h"

namespace jrn::easy_cef {

namespace {

// Whether |frame| of |browser| may keep page callbacks.
bool MayRegister(const BridgeOriginPolicy& policy, const engine::BrowserPtr& browser,
                 const engine::FramePtr& frame, const std::string& func_name) {
  // A null frame gives an empty origin. The top origin is the frame's own when it is the main
  // frame, else the main frame's, else empty.
  const std::string origin = frame ? frame->GetSecurityOrigin() : std::string();
  // browser must be non-null; Execute checks it before calling here.
  engine::FramePtr main = browser->GetMainFrame();
  const std::string top = frame && frame->IsMain() ? origin
                          : main                   ? main->GetSecurityOrigin()
                                                   : std::string();
  if (policy.Trusts(origin, top)) return true;
  // The logged fields are escaped and capped at 128 or 256 characters.
  ENGINE_LOG(ERROR) << "bridge registration refused: name=" << base::EscapeLogText(func_name, 128)
                    << " origin=" << base::EscapeLogText(origin, 256)
                    << " top=" << base::EscapeLogText(top, 256)
                    << " main_frame=" << (frame && frame->IsMain() ? 1 : 0);
  return false;
}

}  // namespace

bool CefV8HandlerImp::Execute(const std::string& name, engine::V8ValuePtr object,
                              const engine::V8ValueList& arguments, engine::V8ValuePtr& retval,
                              std::string& exception) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CefV8HandlerImp::Execute" << "Enter";
  ENGINE_LOG(INFO) << "name=" << name;
  // The context the native was called from; browser and frame stay null when there is none.
  engine::V8ContextPtr context = engine::GetCurrentV8Context();
  engine::BrowserPtr browser = context ? context->GetBrowser() : nullptr;
  engine::FramePtr frame = context ? context->GetFrame() : nullptr;

  if (name != kRegisterCppNotifyCppFunc) {
    auto message = engine::ProcessMessage::Create(RENDER_2_BROWSER_JS_CALL_CPP_MSG);
    engine::ListValue* args = message->GetArgumentList();
    // Layout: 0 is the name and the converted arguments follow. foo(1, "a") becomes ["foo", 1,
    // "a"]. With no frame, the message is dropped silently.
    args->SetString(0, name);
    for (size_t i = 0; i < arguments.size(); ++i) {
      args->Set(i + 1, ScriptValueToListValue(arguments[i]));
    }
    // The browser process decides by the frame the engine marks it with.
    if (frame) frame->SendProcessMessage(engine::PID_BROWSER, message);
  } else if (arguments.size() == 2 && arguments[0] && arguments[0]->IsString() && arguments[1] &&
             arguments[1]->IsFunction() && browser) {
    // This point is reached only for exactly (string, function) arguments with a browser; any
    // other shape of registration is only logged.
    const std::string func_name = arguments[0]->GetStringValue();
    const int browser_id = browser->GetIdentifier();
    if (MayRegister(*policy_, browser, frame, func_name)) {
      // insert does not replace an existing key, so the first registration of a name in a browser
      // wins. The context is stored with the function so the call can enter it and a release can
      // purge it.
      callbacks_->insert({{func_name, browser_id}, {context, arguments[1]}});
      ENGINE_LOG(INFO) << "func_name=" << func_name << ",browser_id=" << browser_id;
    }
  } else {
    ENGINE_LOG(INFO) << "function " << kRegisterCppNotifyCppFunc << "parameter error";
  }

  ENGINE_LOG(INFO) << "jrn::easy_cef::CefV8HandlerImp::Execute" << " Exit";
  // Returns true even when a registration was refused or malformed.
  return true;
}

}  // namespace jrn::easy_cef
