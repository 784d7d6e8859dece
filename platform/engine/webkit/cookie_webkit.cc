// The cookie store of the shared WebKitWebContext.
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "platform/engine/cookie.h"
#include "platform/engine/webkit/engine_state_webkit.h"

namespace jrn::engine {

namespace {

// Null when there is no engine state (before Initialize and after Shutdown), so both cookie
// functions below then return false.
WebKitCookieManager* Manager() {
  EngineStateWebKit* state = GetEngineState();
  return state ? webkit_web_context_get_cookie_manager(state->context) : nullptr;
}

}  // namespace

// Starts an asynchronous fetch and returns true at once. The visitor runs later, from the main
// loop, once per cookie in WebKit's order, with a zero-based index and the total. Returns false,
// visiting nothing, when there is no engine or no visitor.
bool VisitAllCookies(std::shared_ptr<CookieVisitor> visitor) {
  WebKitCookieManager* manager = Manager();
  if (!manager || !visitor) return false;
  webkit_cookie_manager_get_all_cookies(
      manager, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the heap-allocated shared_ptr passed as user data, so the visitor reference
        // is released however the callback ends.
        std::unique_ptr<std::shared_ptr<CookieVisitor>> visitor(
            static_cast<std::shared_ptr<CookieVisitor>*>(data));
        // Errors are dropped. A failed fetch gives a null list, whose length is 0, so the loop
        // does not run and nothing is visited.
        GList* cookies = webkit_cookie_manager_get_all_cookies_finish(
            WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        const int total = static_cast<int>(g_list_length(cookies));
        int count = 0;
        for (GList* l = cookies; l; l = l->next, ++count) {
          auto* c = static_cast<SoupCookie*>(l->data);
          Cookie cookie;
          // The soup getters can return null, and null cannot build a std::string, so missing
          // fields become empty.
          cookie.name = soup_cookie_get_name(c) ? soup_cookie_get_name(c) : "";
          cookie.value = soup_cookie_get_value(c) ? soup_cookie_get_value(c) : "";
          cookie.domain = soup_cookie_get_domain(c) ? soup_cookie_get_domain(c) : "";
          cookie.path = soup_cookie_get_path(c) ? soup_cookie_get_path(c) : "";
          bool delete_cookie = false;
          // A false return from Visit stops the walk. The cookies not yet visited are still freed
          // below.
          if (!(*visitor)->Visit(cookie, count, total, &delete_cookie)) break;
        }
        g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
      },
      new std::shared_ptr<CookieVisitor>(std::move(visitor)));
  return true;
}

// Returns false when there is no engine or |url| does not parse as an absolute URI. An empty
// domain falls back to the URL's host, and an empty path to "/". |callback| may be null.
bool SetCookie(const std::string& url, const Cookie& cookie,
               std::shared_ptr<CompletionCallback> callback) {
  WebKitCookieManager* manager = Manager();
  if (!manager) return false;
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const std::string domain = cookie.domain.empty() ? (g_uri_get_host(uri) ? g_uri_get_host(uri) : "")
                                                   : cookie.domain;
  g_uri_unref(uri);
  SoupCookie* c = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), domain.c_str(),
                                  cookie.path.empty() ? "/" : cookie.path.c_str(),
                                  -1);
  webkit_cookie_manager_add_cookie(
      manager, c, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<CompletionCallback>> callback(
            static_cast<std::shared_ptr<CompletionCallback>*>(data));
        webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        // The finish result is not checked, so the callback fires whether or not WebKit stored the
        // cookie.
        if (*callback) (*callback)->OnComplete();
      },
      new std::shared_ptr<CompletionCallback>(std::move(callback)));
  soup_cookie_free(c);
  return true;
}

}  // namespace jrn::engine
