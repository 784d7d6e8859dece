// Reading the reporter's own small files (notes, settings) without ever
// following a link in their place.
#ifndef BUGREPORT_SMALL_FILE_H_
#define BUGREPORT_SMALL_FILE_H_

#include <cstddef>
#include <string>

namespace jrn::bugreport {

// The whole of |path| when it is a regular file (not a link) of at most
// |max_bytes|; false otherwise.
bool ReadSmallFileNoFollow(const std::string& path, size_t max_bytes, std::string* text);

}  // namespace jrn::bugreport

#endif  // BUGREPORT_SMALL_FILE_H_
