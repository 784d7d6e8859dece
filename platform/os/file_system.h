// Small file-system queries and changes (the _access / CreateDirectory
// family). Results leave errno set on failure.
#ifndef JRN_PLATFORM_OS_FILE_SYSTEM_H_
#define JRN_PLATFORM_OS_FILE_SYSTEM_H_

#include <string>

namespace jrn::platform {

bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
// One level; an existing folder counts as success, an existing file not.
bool MakeDirectory(const std::string& path);
// The process's current folder; empty (errno set) when it cannot be named.
std::string CurrentDirectory();

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_FILE_SYSTEM_H_
