// How a log statement's text becomes one line: every line passes through
// EscapeLogText when its statement ends (logging.cc), so service answers
// and other outside text can neither forge lines nor push the rotation's
// files out.
#ifndef JRN_BASE_LOG_ESCAPE_H_
#define JRN_BASE_LOG_ESCAPE_H_

#include <cstddef>
#include <string>

namespace jrn::base {

// A line's text (prefix included) is cut after this many bytes.
constexpr size_t kMaxLogLineBytes = 8192;

// |text| as one log line: line breaks, tabs and other control characters
// as "\n", "\r", "\t" and "\xHH"; cut after |max_bytes| bytes of output
// with " [N bytes cut]" (N counts the input bytes left out). Any thread.
std::string EscapeLogText(const std::string& text, size_t max_bytes);

}  // namespace jrn::base

#endif  // JRN_BASE_LOG_ESCAPE_H_
