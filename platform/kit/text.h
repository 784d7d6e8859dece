// UTF-16 <-> UTF-8 for the kit's texts (window titles, item names).
// Invalid input gives an empty string.
#ifndef JRN_PLATFORM_KIT_TEXT_H_
#define JRN_PLATFORM_KIT_TEXT_H_

#include <string>

namespace jrn::kit {
std::string ToUtf8(const std::u16string& text);
std::u16string ToUtf16(const std::string& text);
}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_TEXT_H_
