#ifndef JRN_PLATFORM_OS_USER_RUNTIME_FOLDER_H_
#define JRN_PLATFORM_OS_USER_RUNTIME_FOLDER_H_

#include <string>

namespace jrn::platform {

// A folder only this user can enter, for the stand-ins of Windows' named
// objects: $XDG_RUNTIME_DIR/<leaf>, or /tmp/<leaf>-<uid> without one.
// Created 0700 when missing. Empty when the folder exists but belongs to
// someone else or is open to others: then it must not be trusted.
std::string UserRuntimeFolder(const std::string& leaf);

// |name| as one safe file name: letters, digits, '_', '-' and '.' stay,
// every other byte of its UTF-8 form becomes %XX.
std::string SafeObjectFileName(const std::u16string& name);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_USER_RUNTIME_FOLDER_H_
