// Attribute values of the skin XML. Every parser takes untrusted text and
// returns false (leaving |out| alone) on anything it does not recognise.
#ifndef JRN_PLATFORM_KIT_SKIN_VALUES_H_
#define JRN_PLATFORM_KIT_SKIN_VALUES_H_

#include <cstdint>
#include <string>

#include "platform/kit/types.h"

namespace jrn::kit {

// "#AARRGGBB", "AARRGGBB" or "#RRGGBB" (opaque); case-insensitive hex.
bool ParseColor(const std::string& text, uint32_t* out);
// "l,t,r,b" as four integers.
bool ParseRect(const std::string& text, RECT* out);
// "w,h" as two integers.
bool ParseSize(const std::string& text, SIZE* out);
// A whole decimal integer within [-1000000, 1000000].
bool ParseInt(const std::string& text, int* out);
// "true" / "false".
bool ParseBool(const std::string& text, bool* out);

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_SKIN_VALUES_H_
