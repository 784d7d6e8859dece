/*
 * Formats printf-style text into a heap buffer that grows until the whole result fits, then writes
 * it to the platform debug output. The wide form formats in UTF-16 and converts to UTF-8 first. A
 * failed allocation or format drops the message silently.
 */
#include "base/debug_trace.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>

#include "base/wide_format.h"
#include "platform/os/debug_output.h"
#include "platform/os/utf_codec.h"

namespace jrn::base {
namespace {

constexpr size_t kStep = 1024;

// The size to try next: the 1024-multiple that fits |needed| units.
size_t NextSize(int needed) { return (static_cast<size_t>(needed) / kStep + 1) * kStep; }

}  // namespace

void DebugTraceA(const char* format, ...) {
  if (format == nullptr) return;
  size_t size = kStep;
  while (true) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer) return;
    va_list args;
    // va_start is called on every pass, because a va_list cannot be reused after a formatting call
    // has consumed it.
    va_start(args, format);
    // vsnprintf returns the full length needed, so one retry usually suffices: a 1500-character
    // result leads to a 2048-byte buffer.
    const int n = std::vsnprintf(buffer.get(), size, format, args);
    va_end(args);
    if (n < 0) return;
    // The length must be strictly below the buffer size so the terminating zero fits too.
    if (static_cast<size_t>(n) < size) {
      platform::OutputDebugStringA(buffer.get(), static_cast<size_t>(n));
      return;
    }
    size = NextSize(n);
  }
}

void DebugTraceW(const char16_t* format, ...) {
  if (format == nullptr) return;
  size_t size = kStep;
  while (true) {
    std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[size]);
    if (!buffer) return;
    va_list args;
    va_start(args, format);
    // FormatWideV is used like vsnprintf, so the same loop and retry rule apply.
    const int n = FormatWideV(buffer.get(), size, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<size_t>(n) < size) {
      const std::string text =
          platform::EncodeUtf8(std::u16string_view(buffer.get(), static_cast<size_t>(n)));
      platform::OutputDebugStringA(text.data(), text.size());
      return;
    }
    size = NextSize(n);
  }
}

}  // namespace jrn::base
