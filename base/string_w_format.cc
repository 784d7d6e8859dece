#include <cstdarg>
#include <memory>
#include <new>

#include "base/string_w.h"
#include "base/wide_format.h"

namespace jrn::base {

// The buffer starts at 512 units and grows in steps of 512. The formatter
// reports the length it needs, so the step that fits is taken at once
// instead of re-formatting once per step.
void StringW::Format(const char16_t* format, ...) {
  constexpr size_t kStep = 512;
  size_t size = kStep;
  while (true) {
    std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[size]);
    if (!buffer) {
      str_.clear();
      return;
    }
    va_list args;
    va_start(args, format);
    const int n = FormatWideV(buffer.get(), size, format, args);
    va_end(args);
    if (n < 0) {
      str_.clear();
      return;
    }
    if (static_cast<size_t>(n) < size) {
      str_.assign(buffer.get(), static_cast<size_t>(n));
      return;
    }
    size = (static_cast<size_t>(n) / kStep + 1) * kStep;
  }
}

}  // namespace jrn::base
