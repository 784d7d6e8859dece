// Case folding of A-Z only, as the profile, registry and version-block
// lookups of Windows compare names.
#ifndef JRN_PLATFORM_OS_ASCII_CASE_H_
#define JRN_PLATFORM_OS_ASCII_CASE_H_

#include <string_view>

namespace jrn::platform {

constexpr char16_t AsciiFold(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

constexpr bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiFold(a[i]) != AsciiFold(b[i])) return false;
  }
  return true;
}

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_ASCII_CASE_H_
