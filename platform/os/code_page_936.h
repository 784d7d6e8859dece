// Code page 936 as Windows converts it, which differs from the C library's
// CP936 in what GBK leaves open: every unassigned pair of a GBK lead and
// trail byte is a private-use character (the user-defined areas AAA1-AFFE,
// F8A1-FEFE and A140-A7A0 from U+E000, U+E234 and U+E4C6 on, then the other
// open pairs in byte order from U+E766), 0xFF is U+F8F5, a lead byte takes
// the next byte (but not a zero) and an impossible pair or a lone lead byte
// is '?'. A UTF-16 unit without a code, each half of a surrogate pair
// included, becomes '?': no best-fit look-alikes.
#ifndef JRN_PLATFORM_OS_CODE_PAGE_936_H_
#define JRN_PLATFORM_OS_CODE_PAGE_936_H_

#include <string>
#include <string_view>

namespace jrn::platform {

std::u16string Cp936ToWide(std::string_view bytes);
std::string WideToCp936(std::u16string_view text);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_CODE_PAGE_936_H_
