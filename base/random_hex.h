#ifndef JRN_BASE_RANDOM_HEX_H_
#define JRN_BASE_RANDOM_HEX_H_

#include <cstddef>
#include <string>

namespace jrn::base {

// `bytes` bytes from the system's random source as lower-case hex.
std::string RandomHex(size_t bytes);

}  // namespace jrn::base

#endif  // JRN_BASE_RANDOM_HEX_H_
