/*
 * Decides whether a view's main frame may take a response from an origin other than its home.
 * Navigation decisions remember the addresses asked with a gesture, as a history step or reload,
 * or by a home-origin document. LoadAsOwner sets a one-shot flag. At the main-frame response, the
 * flag, the home origin, the Referer and the remembered addresses are checked in turn.
 */
#include "platform/engine/webkit/top_navigation_webkit.h"

#include <algorithm>

#include "platform/engine/engine_log.h"

namespace jrn::engine {

namespace {

constexpr char kGuardKey[] = "jrn-top-navigation-guard";
// When a 65th address is added, the oldest is dropped.
constexpr size_t kRemembered = 64;

std::string Referrer(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* value = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return value ? value : "";
}

}  // namespace

std::string HttpOrigin(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return "";
  std::string origin;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  if (scheme && host && *host && (g_ascii_strcasecmp(scheme, "http") == 0 ||
                                  g_ascii_strcasecmp(scheme, "https") == 0)) {
    gchar* lower_scheme = g_ascii_strdown(scheme, -1);
    gchar* lower_host = g_ascii_strdown(host, -1);
    const int port = g_uri_get_port(uri);
    const int default_port = g_str_equal(lower_scheme, "https") ? 443 : 80;
    const bool v6 = std::string(lower_host).find(':') != std::string::npos;
    origin = std::string(lower_scheme) + "://" + (v6 ? "[" : "") + lower_host + (v6 ? "]" : "");
    if (port > 0 && port != default_port) origin += ":" + std::to_string(port);
    g_free(lower_scheme);
    g_free(lower_host);
  }
  g_uri_unref(uri);
  return origin;
}

TopNavigationGuard* TopNavigationGuard::For(WebKitWebView* view) {
  auto* guard = static_cast<TopNavigationGuard*>(g_object_get_data(G_OBJECT(view), kGuardKey));
  if (!guard) {
    // The guard is stored with a destroy notify, so it is deleted along with the view's data.
    guard = new TopNavigationGuard();
    g_object_set_data_full(G_OBJECT(view), kGuardKey, guard,
                           [](gpointer p) { delete static_cast<TopNavigationGuard*>(p); });
  }
  return guard;
}

void TopNavigationGuard::LoadAsOwner(WebKitWebView* view, const std::string& url) {
  owner_load_ = true;
  owner_origin_ = HttpOrigin(url);
  webkit_web_view_load_uri(view, url.c_str());
}

void TopNavigationGuard::LoadFailed(const std::string& uri) {
  // Only a failure at the owner's origin clears the flag. A failure elsewhere leaves the owner's
  // pending load its flag.
  if (owner_load_ && HttpOrigin(uri) == owner_origin_) owner_load_ = false;
}

void TopNavigationGuard::OnNavigationAction(WebKitNavigationAction* action) {
  const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri) return;
  // A home document's choice is kept too: a retry after a certificate
  // check loads the address again without its Referer.
  if (!webkit_navigation_action_is_user_gesture(action) &&
      type != WEBKIT_NAVIGATION_TYPE_BACK_FORWARD && type != WEBKIT_NAVIGATION_TYPE_RELOAD &&
      (home_origin_.empty() || HttpOrigin(Referrer(request)) != home_origin_)) {
    return;
  }
  // The exact URI string is kept, and AllowsResponse compares it exactly.
  allowed_.push_back(uri);
  if (allowed_.size() > kRemembered) allowed_.pop_front();
}

bool TopNavigationGuard::AllowsResponse(WebKitResponsePolicyDecision* decision) {
  // Responses for subframes and subresources always pass.
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return true;
  const bool owner = owner_load_;
  // The first main-frame response uses up the owner flag, whether it is allowed or not, so no
  // later load can reuse it.
  owner_load_ = false;
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string target = uri ? uri : "";
  // No home (a blank browser): nothing to protect.
  if (owner || home_origin_.empty() || HttpOrigin(target) == home_origin_) return true;
  const std::string referrer = Referrer(request);
  if (HttpOrigin(referrer) == home_origin_) return true;
  if (std::find(allowed_.begin(), allowed_.end(), target) != allowed_.end()) return true;
  ENGINE_LOG(ERROR) << "top navigation refused: target=" << target << " referrer=" << referrer
                    << " home=" << home_origin_;
  return false;
}

}  // namespace jrn::engine
