// Conversions between UTF-16, UTF-8 and the ANSI code page. They never throw
// and never report an error: a failed conversion gives an empty string. The
// result ends at the first embedded zero, as the Windows functions do.
#ifndef JRN_BASE_STRING_CONVERSIONS_H_
#define JRN_BASE_STRING_CONVERSIONS_H_

#include <string>

#include "base/string_a.h"
#include "base/string_w.h"
#include "platform/os/code_page.h"

namespace jrn::base {

using platform::CP_ACP;
using platform::CP_UTF8;

StringA WideToMultiByte(const StringW& text, unsigned code_page);
StringW MultiByteToWide(const StringA& text, unsigned code_page);
StringW AnsiToWide(const StringA& text);
StringA WideToUtf8(const StringW& text);
StringW Utf8ToWide(const std::string& text);
StringA AnsiToUtf8(const StringA& text);
StringA Utf8ToAnsi(const StringA& text);

}  // namespace jrn::base

#endif  // JRN_BASE_STRING_CONVERSIONS_H_
