#ifndef JRN_BASE_URL_ENCODE_H_
#define JRN_BASE_URL_ENCODE_H_

#include <string>

namespace jrn::base {

// Keeps A-Z a-z 0-9 * - . _ ~; every other byte becomes %XX (upper case).
std::string UrlEncode(const std::string& text);

}  // namespace jrn::base

#endif  // JRN_BASE_URL_ENCODE_H_
