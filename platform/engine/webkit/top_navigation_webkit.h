// Who may move a browser's top frame to an origin other than its home (the
// origin of the address it was created with, the web client's). The owner
// may, a navigation with a user's click or key press behind it may, and so
// may a document of the home origin (the Referer the engine put on the
// request says which document asked). A stranger's iframe on its own may
// not: its page would fill the window, which has no address bar to tell.
//
// WebKitGTK does not say at the navigation decision whether the main frame
// is the one to navigate, so the rule is applied at the main frame's
// response decision (before anything of the new page is shown), with the
// gesture flag remembered from the navigation decision.
#ifndef JRN_PLATFORM_ENGINE_WEBKIT_TOP_NAVIGATION_WEBKIT_H_
#define JRN_PLATFORM_ENGINE_WEBKIT_TOP_NAVIGATION_WEBKIT_H_

#include <webkit2/webkit2.h>

#include <deque>
#include <string>

namespace jrn::engine {

// "scheme://host[:port]" of an http(s) address, the default port left out;
// "" for anything else.
std::string HttpOrigin(const std::string& url);

class TopNavigationGuard {
 public:
  // The guard of |view|, made on first use; it lives as long as the view.
  static TopNavigationGuard* For(WebKitWebView* view);

  void SetHome(const std::string& url) { home_origin_ = HttpOrigin(url); }
  // Loads |url| in the top frame for the owner (the application).
  void LoadAsOwner(WebKitWebView* view, const std::string& url);

  // The top frame's load of |uri| failed for good (a load that failed on a
  // certificate and is tried again stays the owner's). The failure of a
  // load the owner's replaced says nothing about the owner's.
  void LoadFailed(const std::string& uri);

  // Every navigation decision, of any frame.
  void OnNavigationAction(WebKitNavigationAction* action);
  // False: the main frame's response is to be ignored (logged once).
  bool AllowsResponse(WebKitResponsePolicyDecision* decision);

 private:
  std::string home_origin_;
  // The owner's load until its main-frame response was decided, and the
  // origin it asked for.
  bool owner_load_ = false;
  std::string owner_origin_;
  // Addresses recently asked with a gesture or as a history step.
  std::deque<std::string> allowed_;
};

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_WEBKIT_TOP_NAVIGATION_WEBKIT_H_
