/*
 * Splits a byte buffer into line views without copying, dropping one carriage return before each
 * line feed.
 */
#include "platform/os/text_lines.h"

namespace jrn::platform {

std::vector<std::string_view> SplitTextLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Trace "a\r\nb\n": the lines are "a" and "b", then start reaches 5 and the loop ends with no
    // empty last line.
    start = end + 1;
  }
  return lines;
}

}  // namespace jrn::platform
