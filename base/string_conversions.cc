/*
 * Converts text between UTF-16, UTF-8 and the ANSI code page by handing the underlying std::string
 * or std::u16string to the platform converters, and cuts every result at its first zero unit.
 * Chained conversions such as AnsiToUtf8 and Utf8ToAnsi pass through UTF-16 in two steps.
 */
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

// Copies the source only when it holds a zero.
template <typename Char, typename Convert>
auto ConvertUpToFirstZero(const std::basic_string<Char>& text, Convert convert) {
  // A source without zeros is converted whole. Otherwise "ab\0cd" is cut to "ab" first, so the
  // converter never sees the tail. The output is cut again in case the converter itself produced a
  // zero.
  if (text.find(Char(0)) == std::basic_string<Char>::npos) return UpToFirstZero(convert(text));
  return UpToFirstZero(convert(UpToFirstZero(text)));
}

StringA WideToMultiByte(const StringW& text, unsigned code_page) {
  return StringA(ConvertUpToFirstZero(text.str(), [code_page](const std::u16string& s) {
    return platform::WideToMultiByte(s, code_page);
  }));
}

StringW MultiByteToWide(const StringA& text, unsigned code_page) {
  return StringW(ConvertUpToFirstZero(text.str(), [code_page](const std::string& s) {
    return platform::MultiByteToWide(s, code_page);
  }));
}

StringW AnsiToWide(const StringA& text) { return MultiByteToWide(text, CP_ACP); }

StringA WideToUtf8(const StringW& text) { return WideToMultiByte(text, CP_UTF8); }

StringW Utf8ToWide(const std::string& text) {
  return StringW(ConvertUpToFirstZero(text, [](const std::string& s) {
    return platform::MultiByteToWide(s, CP_UTF8);
  }));
}

StringA AnsiToUtf8(const StringA& text) { return WideToUtf8(AnsiToWide(text)); }

StringA Utf8ToAnsi(const StringA& text) {
  return WideToMultiByte(Utf8ToWide(text.str()), CP_ACP);
}

}  // namespace jrn::base
