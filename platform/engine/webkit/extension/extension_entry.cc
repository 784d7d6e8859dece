// The web-process extension's entry: WebKit loads this module into every
// web process of our context and calls the function below first.
#include <webkit2/webkit-web-extension.h>

#include <string>
#include <vector>

#include "platform/engine/engine_log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/webkit/codec/internal_messages.h"
#include "platform/engine/webkit/extension/page_user_agent.h"
#include "platform/engine/webkit/extension/render_state.h"

namespace {

WebKitWebExtension* g_extension = nullptr;

void ForwardLogLine(const std::string& line) {
  if (!g_extension) return;
  webkit_web_extension_send_message_to_context(
      g_extension,
      webkit_user_message_new(jrn::engine::kLogLineMessage, g_variant_new("(s)", line.c_str())),
      nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, GVariant* user_data) {
  g_extension = extension;
  jrn::engine::RenderState::Get().extension = extension;
  std::vector<std::string> argv{"WebKitWebProcess", "--type=renderer"};
  gint32 severity = jrn::engine::LOGSEVERITY_ERROR;
  if (user_data && g_variant_is_of_type(user_data, G_VARIANT_TYPE("(asi)"))) {
    argv.clear();
    GVariantIter* iter = nullptr;
    const gchar* arg = nullptr;
    g_variant_get(user_data, "(asi)", &iter, &severity);
    while (g_variant_iter_loop(iter, "&s", &arg)) argv.emplace_back(arg);
    g_variant_iter_free(iter);
  }
  // The sandbox keeps the web process from the log file: the browser
  // process writes its lines.
  jrn::engine::InitEngineLog("", static_cast<jrn::engine::LogSeverity>(severity));
  jrn::engine::SetEngineLogForwarder(ForwardLogLine);

  jrn::engine::InstallPageUserAgent(argv);

  std::vector<const char*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  jrn::engine::MainArgs main_args{static_cast<int>(args.size()), args.data()};
  jrn::engine::RendererEntryPoint(main_args);
}
