#include "base/string_conversions.h"

#include <string_view>

namespace jrn::base {
namespace {

// The text ends at its first zero, as with a -1 source length on Windows.
template <typename Char>
std::basic_string<Char> UpToFirstZero(std::basic_string<Char> s) {
  const size_t zero = s.find(Char(0));
  if (zero != std::basic_string<Char>::npos) s.resize(zero);
  return s;
}

}  // namespace

StringA WideToMultiByte(const StringW& text, unsigned code_page) {
  return StringA(UpToFirstZero(
      platform::WideToMultiByte(UpToFirstZero(text.str()), code_page)));
}

StringW MultiByteToWide(const StringA& text, unsigned code_page) {
  return StringW(UpToFirstZero(
      platform::MultiByteToWide(UpToFirstZero(text.str()), code_page)));
}

StringW AnsiToWide(const StringA& text) { return MultiByteToWide(text, CP_ACP); }

StringA WideToUtf8(const StringW& text) { return WideToMultiByte(text, CP_UTF8); }

StringW Utf8ToWide(const std::string& text) {
  return MultiByteToWide(StringA(text), CP_UTF8);
}

StringA AnsiToUtf8(const StringA& text) { return WideToUtf8(AnsiToWide(text)); }

StringA Utf8ToAnsi(const StringA& text) {
  return WideToMultiByte(Utf8ToWide(text.str()), CP_ACP);
}

}  // namespace jrn::base
