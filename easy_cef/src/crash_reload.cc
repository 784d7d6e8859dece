/*
 * Bounds automatic reloads with a sliding window of reload times, and builds a data: error page
 * whose button loads a given address. The address is escaped twice: as a script string inside the
 * page, then the whole page is percent-encoded; the fixed prefix lets IsCrashErrorPage recognise
 * it.
 */
#include "easy_cef/src/crash_reload.h"

#include <cstdio>

namespace jrn::easy_cef {

namespace {

constexpr char kErrorPagePrefix[] = "data:text/html;charset=utf-8;jrn=crash,";

// The launcher's colours (its skin's dark panels and light text).
constexpr char kPageBefore[] =
    "<!doctype html><html><head><meta charset='utf-8'><title>DovuVuzi</title><style>"
    "html,body{height:100%;margin:0}"
    "body{background:#2E2E2E;color:#E2E3E7;font:14px sans-serif;display:flex;"
    "align-items:center;justify-content:center;-webkit-user-select:none}"
    "main{text-align:center}p{color:#9CA2B0;margin:8px 0 24px}"
    "button{background:#3D7EFF;color:#fff;border:0;border-radius:4px;padding:8px 28px;"
    "font-size:14px;cursor:pointer}button:hover{background:#5A92FF}"
    "</style></head><body><main><h2>页面无法显示</h2>"
    "<p>页面多次意外停止。请检查网络后重新加载。</p>"
    "<button id='reload'>重新加载</button></main><script>var target=\"";
constexpr char kPageAfter[] =
    "\";document.getElementById('reload').onclick=function(){location.replace(target);};"
    "</script></body></html>";

// Only ASCII letters and digits pass both encoders unchanged.
bool Plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string ScriptStringBody(const std::string& text) {
  std::string out;
  // A backslash, x and two hex digits plus the terminator fit in eight bytes; ':' becomes \x3a.
  char escape[8];
  for (unsigned char c : text) {
    if (Plain(c)) {
      out += static_cast<char>(c);
    } else {
      // Bytes, not characters: addresses the engine hands over are ASCII.
      std::snprintf(escape, sizeof(escape), "\\x%02x", c);
      out += escape;
    }
  }
  return out;
}

std::string PercentEncoded(const std::string& text) {
  std::string out;
  // Percent and two hex digits plus the terminator fill all four bytes; a space becomes %20.
  char escape[4];
  for (unsigned char c : text) {
    if (Plain(c)) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(escape, sizeof(escape), "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

}  // namespace

bool CrashReloadBound::Allow(Clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() >= kWindow) reloads_.pop_front();
  if (reloads_.size() >= static_cast<size_t>(kMaxReloads)) return false;
  reloads_.push_back(now);
  return true;
}

std::string CrashErrorPageUrl(const std::string& address) {
  return kErrorPagePrefix +
         PercentEncoded(kPageBefore + ScriptStringBody(address) + kPageAfter);
}

// A prefix test: searching back from position 0 matches only at the start.
bool IsCrashErrorPage(const std::string& url) { return url.rfind(kErrorPagePrefix, 0) == 0; }

}  // namespace jrn::easy_cef
