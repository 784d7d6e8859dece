/*
 * Parses skin attribute values: bounded decimal integers, comma-separated integer lists for sizes
 * and rectangles, hex colours and the booleans "true"/"false". Each parser trims surrounding
 * whitespace and writes its output only after the whole text has been accepted.
 */
#include "platform/kit/skin_values.h"

#include <charconv>
#include <vector>

namespace jrn::kit {
namespace {

// All-whitespace or empty input gives "", which every caller then rejects.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Splits on each comma and runs every piece through ParseInt, so spaces around numbers are
// allowed. For example "1, 2,3,4" with count 4 gives 1,2,3,4, while "1,2,3" (too few) and "1,2,"
// (empty last piece) both fail. |out| is untouched on failure.
bool ParseIntList(const std::string& text, size_t count, int* out) {
  std::vector<int> values;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    int v;
    if (!ParseInt(text.substr(start, comma == std::string::npos ? std::string::npos
                                                                : comma - start),
                  &v))
      return false;
    values.push_back(v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (values.size() != count) return false;
  for (size_t i = 0; i < count; ++i) out[i] = values[i];
  return true;
}

}  // namespace

// std::from_chars accepts a leading '-' but not '+', so one '+' is skipped by hand. Trailing text
// fails, as does anything outside [-1000000, 1000000], e.g. " -7 " gives -7 and "12px" fails.
bool ParseInt(const std::string& text, int* out) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  long v = 0;
  const char* begin = t.data();
  // One sign at most: "+5" is 5, "+-5" is not a number.
  if (*begin == '+') {
    ++begin;
    if (begin == t.data() + t.size() || *begin < '0' || *begin > '9') return false;
  }
  auto [end, ec] = std::from_chars(begin, t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  if (v < -1000000 || v > 1000000) return false;
  *out = static_cast<int>(v);
  return true;
}

// The '#' is optional. Six digits get an opaque alpha, e.g. "#336699" gives 0xFF336699, while
// eight digits are used as AARRGGBB; other lengths fail.
bool ParseColor(const std::string& text, uint32_t* out) {
  std::string t = Trim(text);
  if (!t.empty() && t[0] == '#') t.erase(0, 1);
  if (t.size() != 8 && t.size() != 6) return false;
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 16);
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  *out = t.size() == 6 ? (0xFF000000u | v) : v;
  return true;
}

bool ParseRect(const std::string& text, RECT* out) {
  int v[4];
  if (!ParseIntList(text, 4, v)) return false;
  *out = RECT{v[0], v[1], v[2], v[3]};
  return true;
}

bool ParseSize(const std::string& text, SIZE* out) {
  int v[2];
  if (!ParseIntList(text, 2, v)) return false;
  *out = SIZE{v[0], v[1]};
  return true;
}

bool ParseBool(const std::string& text, bool* out) {
  std::string t = Trim(text);
  if (t == "true") { *out = true; return true; }
  if (t == "false") { *out = false; return true; }
  return false;
}

}  // namespace jrn::kit
