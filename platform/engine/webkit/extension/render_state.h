// The web process's engine state. Renderer main thread only.
#ifndef JRN_PLATFORM_ENGINE_WEBKIT_EXTENSION_RENDER_STATE_H_
#define JRN_PLATFORM_ENGINE_WEBKIT_EXTENSION_RENDER_STATE_H_

#include <webkit2/webkit-web-extension.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/app.h"
#include "platform/engine/v8.h"

namespace jrn::engine {

class BrowserExtension;
class V8ContextJsc;

struct RegisteredExtension {
  std::string name;
  std::string code;  // with the native declarations resolved
  std::shared_ptr<V8Handler> handler;
  std::vector<std::string> natives;
};

struct RenderState {
  static RenderState& Get();

  WebKitWebExtension* extension = nullptr;
  AppPtr app;
  RenderProcessHandler* handler = nullptr;
  std::vector<RegisteredExtension> extensions;
  std::map<WebKitWebPage*, std::shared_ptr<BrowserExtension>> browsers;
  std::map<JSCContext*, std::weak_ptr<V8ContextJsc>> contexts;
  std::vector<std::shared_ptr<V8ContextJsc>> entered;
};

// Hooks the renderer's handler to the extension's signals (ExecuteProcess).
void StartRenderer(AppPtr app);

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_WEBKIT_EXTENSION_RENDER_STATE_H_
