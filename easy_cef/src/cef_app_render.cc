/*
 * Renderer side of the bridge. callbacks_ is a table owned here and shared with handler_ by raw
 * pointer. OnWebKitInitialized registers the script extension backed by handler_, which fills the
 * table when the page registers callbacks. OnProcessMessageReceived looks up a callback by name
 * and browser id and runs it. OnContextReleased purges entries whose context is going away.
 * OnContextCreated reports each new context's frame URL and id to the browser process.
 */
#include "easy_cef/src/cef_app_render.h"

#include "easy_cef/src/process_message_names.h"
#include "easy_cef/src/render_script.h"
#include "easy_cef/src/script_value_conversion.h"
#include "platform/engine/engine_log.h"

namespace jrn::easy_cef {

// Declaration order matters: bridge_origins_ and callbacks_ are built before handler_, so the
// pointers the handler receives are already valid.
CefAppRender::CefAppRender(std::string script_format, BridgeOriginPolicy bridge_origins)
    : script_format_(std::move(script_format)),
      bridge_origins_(std::move(bridge_origins)),
      callbacks_(std::make_unique<JsCallbackMap>()),
      handler_(std::make_shared<CefV8HandlerImp>(callbacks_.get(), &bridge_origins_)) {}

// The table goes first: its references to contexts and functions are
// released before the handler that points at it.
CefAppRender::~CefAppRender() { callbacks_->clear(); }

void CefAppRender::OnRenderThreadCreated() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CefAppRender::OnRenderThreadCreated";
}

void CefAppRender::OnWebKitInitialized() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CefAppRender::OnWebKitInitialized";
  const std::string script = BuildRenderScript(script_format_);
  ENGINE_LOG(INFO) << script;
  // Registered once per renderer, at WebKit start-up, with the single shared handler.
  engine::RegisterExtension(kAppExtensionName, script, handler_);
}

void CefAppRender::OnBrowserCreated(engine::BrowserPtr browser) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CefAppRender::OnBrowserCreated";
}

void CefAppRender::OnBrowserDestroyed(engine::BrowserPtr browser) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CefAppRender::OnBrowserDestroyed";
}

bool CefAppRender::OnBeforeNavigation(engine::BrowserPtr browser, engine::FramePtr frame,
                                      const std::string& url) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CefAppRender::OnBeforeNavigation";
  // false lets every navigation proceed.
  return false;
}

void CefAppRender::OnContextCreated(engine::BrowserPtr browser, engine::FramePtr frame,
                                    engine::V8ContextPtr context) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CefAppRender::OnContextCreated";
  // Arguments: 0 is the frame URL and 1 is the frame id, the layout the browser side parses.
  if (!browser || !frame) return;
  auto message = engine::ProcessMessage::Create(RENDER_2_BROWSER_CONTEXT_CREATED_MSG);
  engine::ListValue* args = message->GetArgumentList();
  args->SetString(0, frame->GetURL());
  args->SetInt(1, frame->GetIdentifier());
  browser->SendProcessMessage(engine::PID_BROWSER, message);
}

void CefAppRender::OnContextReleased(engine::BrowserPtr browser, engine::FramePtr frame,
                                     engine::V8ContextPtr context) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CefAppRender::OnContextReleased";
  // Matching uses IsSame, not pointer identity. erase returns the next iterator, so the loop is
  // safe. Two names registered in the same context are both removed.
  if (!context || callbacks_->empty()) return;
  for (auto it = callbacks_->begin(); it != callbacks_->end();) {
    if (it->second.first && it->second.first->IsSame(*context)) {
      it = callbacks_->erase(it);
    } else {
      ++it;
    }
  }
}

void CefAppRender::OnUncaughtException(engine::BrowserPtr browser, engine::FramePtr frame,
                                       const std::string& message) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CefAppRender::OnUncaughtException";
}

bool CefAppRender::OnProcessMessageReceived(engine::BrowserPtr browser,
                                            engine::ProcessId source_process,
                                            engine::ProcessMessagePtr message) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CefAppRender::OnProcessMessageReceived";
  // Only the call-JS message is handled; false leaves other messages to other handlers.
  if (!browser || !message || message->GetName() != BROWSER_2_RENDER_CPP_CALL_JS_MSG) return false;
  if (callbacks_->empty()) return false;
  const engine::ListValue& args = message->args();
  const std::string func_name = args.GetString(0);
  ENGINE_LOG(INFO) << "func_name=" << func_name;
  // The key pairs the name with the browser id, so a callback registered in another browser is
  // never found.
  auto it = callbacks_->find({func_name, browser->GetIdentifier()});
  if (it == callbacks_->end()) return false;
  // Copies: the callback may run script that releases this very entry.
  engine::V8ContextPtr context = it->second.first;
  engine::V8ValuePtr function = it->second.second;
  if (!context || !context->IsValid() || !function) return false;
  // The context is entered before converting the arguments, since the values are created in it.
  // Exit pairs with this Enter on every path past this point.
  context->Enter();
  engine::V8ValueList arguments;
  // Index 0 is the function name. A message ["onData", 5, "x"] calls the callback with (5, "x").
  for (size_t i = 1; i < args.GetSize(); ++i) {
    arguments.push_back(ListValueToScriptValue(*context, args.Get(i)));
  }
  engine::V8ValuePtr result = function->ExecuteFunctionWithContext(context, nullptr, arguments);
  context->Exit();
  // Reports whether the call produced a result; a null result gives false.
  return result != nullptr;
}

}  // namespace jrn::easy_cef
