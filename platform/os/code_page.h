// Code-page conversions (MultiByteToWideChar / WideCharToMultiByte).
// CP_ACP is the locale's character set when it names a real multibyte or
// legacy set (GB18030, ...), UTF-8 otherwise (C/POSIX locale included).
// Invalid input is replaced (U+FFFD, or '?' in a legacy set), never an error.
#ifndef JRN_PLATFORM_OS_CODE_PAGE_H_
#define JRN_PLATFORM_OS_CODE_PAGE_H_

#include <string>

namespace jrn::platform {

constexpr unsigned CP_ACP = 0;
constexpr unsigned CP_UTF8 = 65001;

// Whole texts; embedded zeros are converted like any other unit.
std::u16string MultiByteToWide(const std::string& text, unsigned code_page);
std::string WideToMultiByte(const std::u16string& text, unsigned code_page);

// The iconv name CP_ACP maps to ("UTF-8" in the C locale).
const char* AnsiCharsetName();

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_CODE_PAGE_H_
