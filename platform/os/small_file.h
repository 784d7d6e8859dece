// Reading small state files (notes, settings, update marks) without ever
// following a link in their place.
#ifndef JRN_PLATFORM_OS_SMALL_FILE_H_
#define JRN_PLATFORM_OS_SMALL_FILE_H_

#include <cstddef>
#include <string>

namespace jrn::platform {

// The whole of |path| when it is a regular file (not a link) of at most
// |max_bytes|; false otherwise.
bool ReadSmallFileNoFollow(const std::string& path, size_t max_bytes, std::string* text);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_SMALL_FILE_H_
