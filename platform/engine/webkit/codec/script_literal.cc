#include "platform/engine/webkit/codec/script_literal.h"

#include <glib.h>

#include <cstdio>

namespace jrn::engine {

namespace {

void AppendUnit(std::string* out, unsigned unit) {
  char buffer[8];
  std::snprintf(buffer, sizeof(buffer), "\\u%04X", unit & 0xFFFF);
  *out += buffer;
}

}  // namespace

std::string ScriptStringLiteral(const std::string& utf8) {
  // g_strescape would write bytes above 0x7F as octal escapes, which a
  // script reads as Latin-1 characters, not as UTF-8.
  gchar* valid = g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size()));
  std::string out = "\"";
  for (const gchar* p = valid; *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c > 0xFFFF) {
      AppendUnit(&out, 0xD800 + ((c - 0x10000) >> 10));
      AppendUnit(&out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      AppendUnit(&out, c);
    }
  }
  g_free(valid);
  out += '"';
  return out;
}

}  // namespace jrn::engine
