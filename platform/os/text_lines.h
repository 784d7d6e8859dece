#ifndef JRN_PLATFORM_OS_TEXT_LINES_H_
#define JRN_PLATFORM_OS_TEXT_LINES_H_

#include <string_view>
#include <vector>

namespace jrn::platform {

// The lines of a text file's bytes: lines end at '\n' and lose one '\r'
// before it; a final line feed does not start another line. The views
// point into |bytes|.
std::vector<std::string_view> SplitTextLines(std::string_view bytes);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_TEXT_LINES_H_
