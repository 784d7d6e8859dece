#include "bench/launcher/bare_view.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "platform/engine/network_proxy.h"
#include "platform/proxy/forwarding_proxy.h"

namespace jrn::bench {

namespace {

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("%s\n", kBareLoadEndMark);
  // It stays for its memory figures until the bench ends its process group.
  std::fflush(stdout);
}

// A failed load also ends with "finished": the bench tells them apart by
// the pages the stand-in served, this says why.
gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  std::fprintf(stderr, "bare view: loading %s failed: %s\n", uri, error->message);
  return FALSE;
}

}  // namespace

int RunBareView(const BareViewOptions& options) {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  platform::ForwardingProxyOptions proxy_options;
  proxy_options.username = "bare";
  proxy_options.password = "view";
  proxy_options.resolve = [&options](const std::string& host) {
    return host == options.host ? options.address : std::string();
  };
  platform::ForwardingProxy proxy;
  if (!proxy.Start(proxy_options)) return 1;

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options.data_dir.c_str(), "base-cache-directory",
      (options.data_dir + "/cache").c_str(), nullptr);
  const std::string proxy_uri = "socks5://bare:view@127.0.0.1:" + std::to_string(proxy.port());
  WebKitNetworkProxySettings* proxy_settings =
      webkit_network_proxy_settings_new(proxy_uri.c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         proxy_settings);
  webkit_network_proxy_settings_free(proxy_settings);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // The launcher's web processes are sandboxed too.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  GError* error = nullptr;
  GTlsCertificate* certificate =
      g_tls_certificate_new_from_file(options.server_cert.c_str(), &error);
  if (!certificate) {
    std::fprintf(stderr, "bare view: %s\n", error->message);
    return 1;
  }
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, options.host.c_str());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 850);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options.url.c_str());
  gtk_main();
  return 0;
}

}  // namespace jrn::bench
