#include "platform/engine/webkit/warm_view_webkit.h"

#include <gtk/gtk.h>

#include <string>

#include "platform/engine/engine_log.h"
#include "platform/engine/preconnect_origin.h"
#include "platform/engine/runtime.h"
#include "platform/engine/webkit/engine_state_webkit.h"

namespace jrn::engine {

namespace {

constexpr char kHandedOverKey[] = "jrn-warm-view";

void DestroyView(gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  gtk_widget_destroy(GTK_WIDGET(view));
  g_object_unref(view);
}

// Once the browser has committed its first load that page alone keeps the
// process, and the warm view goes (with the browser at the latest).
void OnFirstBrowserLoad(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&OnFirstBrowserLoad),
                                       nullptr);
  g_object_set_data(G_OBJECT(view), kHandedOverKey, nullptr);
}

}  // namespace

void PrewarmWebProcess() {
  EngineStateWebKit* state = GetEngineState();
  if (!state || state->warm_view || !state->browsers.empty()) return;
  GtkWidget* widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state->context, nullptr));
  state->warm_view = WEBKIT_WEB_VIEW(g_object_ref_sink(widget));
  // A process starts with the first load; about:blank asks no one anything.
  webkit_web_view_load_uri(state->warm_view, "about:blank");
  ENGINE_LOG(INFO) << "web process started ahead of the first browser";
}

void PreconnectAhead(const std::string& url) {
  EngineStateWebKit* state = GetEngineState();
  const std::string origin = PreconnectOrigin(url);
  if (!state || !state->warm_view || origin.empty()) return;
  // A document of our own, no page's: the link makes the network process
  // connect (proxy tunnel and TLS) and keep the connection for the load.
  const std::string html = "<link rel=\"preconnect\" href=\"" + origin + "\">";
  webkit_web_view_load_html(state->warm_view, html.c_str(), "about:blank");
  ENGINE_LOG(INFO) << "connecting ahead to " << origin;
}

WebKitWebView* NewBrowserView(WebKitWebContext* context) {
  EngineStateWebKit* state = GetEngineState();
  WebKitWebView* warm = state ? state->warm_view : nullptr;
  if (!warm) {
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  }
  // Its own settings and content manager; only the process is shared, and
  // only with about:blank or the connect-ahead document, never a page.
  // Later browsers get processes of their own.
  // The context comes with the related view (WebKit refuses both).
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", warm, nullptr));
  state->warm_view = nullptr;
  g_object_set_data_full(G_OBJECT(view), kHandedOverKey, warm, &DestroyView);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnFirstBrowserLoad), nullptr);
  return view;
}

void DropWarmView() {
  EngineStateWebKit* state = GetEngineState();
  if (!state || !state->warm_view) return;
  WebKitWebView* warm = state->warm_view;
  state->warm_view = nullptr;
  DestroyView(warm);
}

}  // namespace jrn::engine
