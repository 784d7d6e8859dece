#ifndef JRN_BASE_MD5_HEX_H_
#define JRN_BASE_MD5_HEX_H_

#include <string>

namespace jrn::base {

// RFC 1321 digest of the bytes as 32 lower-case hex digits.
std::string Md5Hex(const std::string& bytes);

}  // namespace jrn::base

#endif  // JRN_BASE_MD5_HEX_H_
