// Exact UTF-8 <-> UTF-16 conversion. Ill-formed input never fails: each
// maximal ill-formed subpart of UTF-8 and each lone surrogate becomes U+FFFD,
// as Windows' converters do.
#ifndef JRN_PLATFORM_OS_UTF_CODEC_H_
#define JRN_PLATFORM_OS_UTF_CODEC_H_

#include <string>
#include <string_view>

namespace jrn::platform {

std::u16string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u16string_view text);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_UTF_CODEC_H_
