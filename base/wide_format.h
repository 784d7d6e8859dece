// The bounded printf-style formatter behind StringW::Format and DebugTraceW.
// Conversions: %s/%ls/%ws take const char16_t*, %hs/%S const char* (in the
// ANSI code page), %c a UTF-16 unit, %hc/%C a char; integers and floating
// point as in C printf; %% a percent sign. %n writes nothing. An unknown
// conversion is copied as it stands.
#ifndef JRN_BASE_WIDE_FORMAT_H_
#define JRN_BASE_WIDE_FORMAT_H_

#include <cstdarg>
#include <cstddef>

namespace jrn::base {

// Like vsnprintf: writes at most |size| - 1 units and a terminating zero
// into |buffer| and returns the length the whole text needs (so a result of
// |size| or more means the buffer was too small), or -1 for a format it
// refuses (a width or precision above kMaxFieldWidth).
int FormatWideV(char16_t* buffer, size_t size, const char16_t* format,
                va_list args);

constexpr int kMaxFieldWidth = 1 << 20;

}  // namespace jrn::base

#endif  // JRN_BASE_WIDE_FORMAT_H_
