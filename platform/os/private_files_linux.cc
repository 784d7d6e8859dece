/*
 * Applies owner-only modes on Linux by opening each object with O_NOFOLLOW and changing its mode
 * through that descriptor, so a link swapped in after a check cannot redirect the change.
 * TightenOpen is the one place here that drops group and other bits, and only for objects owned by
 * the effective user. TightenBelow walks a folder's entries relative to the folder's descriptor.
 * MakePrivateDirectories and OpenPrivateFile tighten only the final path; TightenPrivateTree
 * descends only when the top object had loose bits.
 */
#include "platform/os/private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace jrn::platform {

namespace {

constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

// True when the object behind |fd| had group or other bits and was ours.
bool TightenOpen(int fd) {
  struct stat info{};
  if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & kOthers) == 0) {
    return false;
  }
  // Masking with 07777 keeps the permission, set-id and sticky bits and drops the file-type bits
  // of st_mode; e.g. 0755 becomes 0700.
  return fchmod(fd, info.st_mode & 07777 & ~kOthers) == 0;
}

void TightenBelow(int dir_fd, int depth) {
  // Deeper than any layout of ours: a loop of bind mounts, say.
  if (depth > 32) return;
  // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
  // walked while dir_fd stays open for fstatat and openat.
  const int walk_fd = dup(dir_fd);
  if (walk_fd < 0) return;
  DIR* dir = fdopendir(walk_fd);
  if (!dir) {
    close(walk_fd);
    return;
  }
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info{};
    if (fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;
    const int fd = openat(dir_fd, name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    TightenOpen(fd);
    if (S_ISDIR(info.st_mode)) TightenBelow(fd, depth + 1);
    close(fd);
  }
  closedir(dir);
}

}  // namespace

bool MakePrivateDirectories(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    // Skips the empty prefix between doubled slashes; mkdir errors such as EEXIST are ignored, and
    // success is judged by the final open.
    if (path[slash - 1] == '/') continue;
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
  if (path.back() != '/') mkdir(path.c_str(), 0700);
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A link to a folder is used as it is, untouched.
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  TightenOpen(fd);
  close(fd);
  return true;
}

void TightenPrivateTree(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info{};
  if (fstat(fd, &info) == 0 && TightenOpen(fd) && S_ISDIR(info.st_mode)) TightenBelow(fd, 0);
  close(fd);
}

int OpenPrivateFile(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    TightenOpen(fd);
    return fd;
  }
  if (errno != ELOOP) return -1;
  return open(path.c_str(), flags | O_CLOEXEC, 0600);
}

}  // namespace jrn::platform
