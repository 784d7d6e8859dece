// The shared cookie store of every browser. Browser process, engine UI
// thread; answers come later from the main loop, never from inside the call.
#ifndef JRN_PLATFORM_ENGINE_COOKIE_H_
#define JRN_PLATFORM_ENGINE_COOKIE_H_

#include <memory>
#include <string>

namespace jrn::engine {

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path = "/";
};

class CookieVisitor {
 public:
  virtual ~CookieVisitor() = default;
  // Cookie |count| of |total| (counting from 0). False stops the visit;
  // |delete_cookie| is not acted on here (the store stays as it is).
  virtual bool Visit(const Cookie& cookie, int count, int total, bool* delete_cookie) = 0;
};

class CompletionCallback {
 public:
  virtual ~CompletionCallback() = default;
  virtual void OnComplete() = 0;
};

// Visits every cookie. False when the engine is not running.
bool VisitAllCookies(std::shared_ptr<CookieVisitor> visitor);
// Stores |cookie| for |url|; |callback| (may be null) hears the end. False
// when the engine is not running.
bool SetCookie(const std::string& url, const Cookie& cookie,
               std::shared_ptr<CompletionCallback> callback);

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_COOKIE_H_
