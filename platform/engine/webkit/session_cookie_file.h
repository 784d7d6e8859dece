// The file that keeps session cookies across restarts: WebKit's SQLite
// store keeps only cookies with an expiry. A GVariant, so that a damaged
// or hostile file reads as fewer cookies, never as anything else.
#ifndef JRN_PLATFORM_ENGINE_WEBKIT_SESSION_COOKIE_FILE_H_
#define JRN_PLATFORM_ENGINE_WEBKIT_SESSION_COOKIE_FILE_H_

#include <string>
#include <vector>

namespace jrn::engine {

struct StoredCookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path = "/";
  bool secure = false;
  bool http_only = false;
  int same_site = 0;  // SoupSameSitePolicy

  bool operator==(const StoredCookie&) const = default;
};

std::string EncodeSessionCookies(const std::vector<StoredCookie>& cookies);
// Cookies that fail the checks (no domain, control characters, an unknown
// same-site value) are left out; a file of another version or shape gives
// none.
std::vector<StoredCookie> DecodeSessionCookies(const std::string& bytes);

// Reads |path| (at most 4 MiB, a link is not followed); none when missing.
std::vector<StoredCookie> ReadSessionCookieFile(const std::string& path);
// Replaces |path| whole (0600, through a temporary file and rename, so a
// crash leaves the old or the new list).
bool WriteSessionCookieFile(const std::string& path, const std::vector<StoredCookie>& cookies);

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_WEBKIT_SESSION_COOKIE_FILE_H_
