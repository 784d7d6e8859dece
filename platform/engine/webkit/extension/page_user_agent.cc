/*
 * Overrides navigator.userAgent and navigator.appVersion in the web process from the
 * page-user-agent switch. InstallPageUserAgent reads the agent from the renderer's arguments once
 * and connects a handler to the default world's window-object-cleared signal. For each new window
 * object, the handler evaluates a script that yields an installer function and calls it with both
 * strings as arguments. The installer then defines configurable, enumerable getters for both
 * properties on Navigator.prototype.
 */
#include "platform/engine/webkit/extension/page_user_agent.h"

#include <webkit2/webkit-web-extension.h>

#include "platform/engine/engine_log.h"
#include "platform/engine/user_agent.h"

namespace jrn::engine {

namespace {

// The two strings handed to every window object; one instance per process, never freed.
struct PageAgent {
  std::string agent;
  std::string app_version;
};

// Getters on the prototype, where the engine's own live: the page sees the
// same shape as without us. The strings are passed as values, never spliced
// into the source.
constexpr char kInstallScript[] =
    "(function(){return function(ua, av){"
    "var p = Navigator.prototype;"
    "function d(n, v){Object.defineProperty(p, n, {get: function(){return v;},"
    "configurable: true, enumerable: true});}"
    "d('userAgent', ua); d('appVersion', av);};})()";

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame,
                           gpointer data) {
  // Only the page's own world: the named worlds clear their window objects too.
  if (world != webkit_script_world_get_default()) return;
  const auto* page_agent = static_cast<const PageAgent*>(data);
  JSCContext* jsc = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* install = jsc_context_evaluate(jsc, kInstallScript, -1);
  if (install && jsc_value_is_function(install)) {
    JSCValue* result = jsc_value_function_call(install, G_TYPE_STRING, page_agent->agent.c_str(),
                                               G_TYPE_STRING, page_agent->app_version.c_str(),
                                               G_TYPE_NONE);
    if (result) g_object_unref(result);
  }
  if (install) g_object_unref(install);
  // Any exception from evaluation or the call is logged and cleared, and the page loads on with
  // the engine's own values.
  if (JSCException* ex = jsc_context_get_exception(jsc)) {
    ENGINE_LOG(ERROR) << "page user agent: " << jsc_exception_get_message(ex);
    jsc_context_clear_exception(jsc);
  }
  g_object_unref(jsc);
}

}  // namespace

void InstallPageUserAgent(const std::vector<std::string>& argv) {
  const std::string prefix = std::string("--") + kPageUserAgentSwitch + "=";
  for (const std::string& arg : argv) {
    // rfind(prefix, 0) == 0 tests for the prefix at the start. An empty value is skipped, and only
    // the first matching argument is used, because of the return below.
    if (arg.rfind(prefix, 0) != 0 || arg.size() == prefix.size()) continue;
    const std::string agent = arg.substr(prefix.size());
    // Lives as long as the web process.
    auto* page_agent = new PageAgent{agent, AppVersionOf(agent)};
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(OnWindowObjectCleared), page_agent);
    return;
  }
}

}  // namespace jrn::engine
