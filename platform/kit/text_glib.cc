/*
 * Converts text between UTF-16 and UTF-8 with GLib; when GLib reports an error and returns null,
 * the result is an empty string.
 */
#include "platform/kit/text.h"

#include <glib.h>

namespace jrn::kit {

std::string ToUtf8(const std::u16string& text) {
  glong written = 0;
  // Lengths are passed explicitly and |written| excludes the terminator, so the result holds
  // exactly the converted characters, embedded zeros included.
  gchar* out = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()),
                               static_cast<glong>(text.size()), nullptr, &written, nullptr);
  if (!out) return std::string();
  std::string s(out, static_cast<size_t>(written));
  g_free(out);
  return s;
}

std::u16string ToUtf16(const std::string& text) {
  glong written = 0;
  gunichar2* out = g_utf8_to_utf16(text.data(), static_cast<glong>(text.size()),
                                   nullptr, &written, nullptr);
  if (!out) return std::u16string();
  std::u16string s(reinterpret_cast<const char16_t*>(out), static_cast<size_t>(written));
  g_free(out);
  return s;
}

}  // namespace jrn::kit
