#ifndef JRN_PLATFORM_OS_DEBUG_OUTPUT_H_
#define JRN_PLATFORM_OS_DEBUG_OUTPUT_H_

#include <cstddef>

namespace jrn::platform {

// OutputDebugString's stand-in: the bytes go whole to standard error.
// Async-signal-safe; errors are ignored.
void OutputDebugStringA(const char* text, size_t length);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_DEBUG_OUTPUT_H_
