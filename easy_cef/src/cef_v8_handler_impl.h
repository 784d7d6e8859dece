// Answers the page's calls of the two native functions behind KemoApp.
// Renderer main thread only.
#ifndef JRN_EASY_CEF_SRC_CEF_V8_HANDLER_IMPL_H_
#define JRN_EASY_CEF_SRC_CEF_V8_HANDLER_IMPL_H_

#include "easy_cef/src/bridge_origin_policy.h"
#include "easy_cef/src/js_callback_map.h"
#include "platform/engine/v8.h"

namespace jrn::easy_cef {

class CefV8HandlerImp : public engine::V8Handler {
 public:
  // |callbacks| and |policy| must outlive this handler (its owner,
  // CefAppRender, keeps them).
  CefV8HandlerImp(JsCallbackMap* callbacks, const BridgeOriginPolicy* policy)
      : callbacks_(callbacks), policy_(policy) {}

  // RegisterCppNotifyCppFunc(name, callback) stores the callback unless the
  // name is taken in this browser or the calling frame is not trusted (a
  // stranger's frame cannot take a name before the page does); any other
  // native sends its arguments to the browser process, marked with the
  // calling frame. Never sets |retval| or |exception|; always true.
  bool Execute(const std::string& name, engine::V8ValuePtr object,
               const engine::V8ValueList& arguments, engine::V8ValuePtr& retval,
               std::string& exception) override;

 private:
  JsCallbackMap* callbacks_;
  const BridgeOriginPolicy* policy_;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_CEF_V8_HANDLER_IMPL_H_
