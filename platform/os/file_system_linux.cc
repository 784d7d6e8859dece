/*
 * Thin wrappers over stat, mkdir and getcwd; an empty path fails without reaching the system.
 */
#include "platform/os/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace jrn::platform {

bool PathExists(const std::string& path) {
  struct stat info{};
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat info{};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeDirectory(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  // The 0755 mode is further narrowed by the process umask.
  if (mkdir(path.c_str(), 0755) == 0) return true;
  if (errno == EEXIST && IsDirectory(path)) return true;
  // An existing file that is not a folder reports ENOTDIR, so callers can tell it from a folder
  // that is already there.
  if (errno == EEXIST) errno = ENOTDIR;
  return false;
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  // A path longer than PATH_MAX makes getcwd fail, which gives the empty string.
  return getcwd(buffer, sizeof(buffer)) ? std::string(buffer) : std::string();
}

}  // namespace jrn::platform
