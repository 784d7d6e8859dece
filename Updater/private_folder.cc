/*
 * Creates and guards the folder that downloads are written into. PreparePrivateFolder creates the
 * folder when it is absent and refuses an entry that is a link, not a folder or owned by another
 * user. It then opens the folder without following links and repeats those checks on the
 * descriptor. Through that descriptor it strips group and other permissions and deletes links
 * directly inside. FolderOf is plain string work on the last slash and touches no file.
 */
#include "Updater/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/log_escape.h"
#include "base/logging.h"
#include "platform/os/private_files.h"

namespace jrn::updater {
namespace {

// Paths are escaped and cut to this length before they reach the log or an error sentence.
constexpr size_t kMaxLoggedPath = 512;

std::string Shown(const std::string& path) {
  return jrn::base::EscapeLogText(path, kMaxLoggedPath);
}

bool Fail(const std::string& text, std::string* error) {
  LOG(ERROR) << "Download folder: " << text;
  if (error) *error = text;
  return false;
}

// Why an existing entry cannot be the folder; empty when it can.
std::string Unfit(const struct stat& info, const std::string& path) {
  // Gets both lstat and fstat results; only the lstat pass can report a link, because the open
  // below refuses one.
  if (S_ISLNK(info.st_mode))
    return "the download folder " + Shown(path) + " is a symbolic link; refused";
  if (!S_ISDIR(info.st_mode))
    return "the download folder " + Shown(path) + " is not a folder; refused";
  // geteuid, so ownership is judged against the identity the process acts with.
  if (info.st_uid != geteuid())
    return "the download folder " + Shown(path) + " belongs to another user; refused";
  return std::string();
}

void RemoveLinksInside(int dir_fd) {
  // fdopendir takes over the descriptor and closedir closes it, so a duplicate is walked and
  // |dir_fd| stays open for the caller.
  const int walk_fd = dup(dir_fd);
  if (walk_fd < 0) return;
  DIR* dir = fdopendir(walk_fd);
  if (!dir) {
    close(walk_fd);
    return;
  }
  // Names are gathered first and removed after the walk, so the listing does not change while
  // readdir reads it.
  std::vector<std::string> links;
  while (dirent* entry = readdir(dir)) {
    struct stat info{};
    // AT_SYMLINK_NOFOLLOW reports a link as itself; entries that vanish make fstatat fail and are
    // skipped.
    if (fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode))
      links.push_back(entry->d_name);
  }
  closedir(dir);
  for (const std::string& name : links) {
    LOG(WARNING) << "Download folder: removing the link " << Shown(name);
    // Flag 0 removes the link itself, never its target; a failed unlink is not reported.
    unlinkat(dir_fd, name.c_str(), 0);
  }
}

}  // namespace

std::string FolderOf(const std::string& path) {
  // Examples: "/a/b/c" cuts at its last slash to "/a/b"; "/a" has its slash at 0 and gives "/";
  // "file" has none and gives ".".
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool PreparePrivateFolder(const std::string& path, std::string* error) {
  // A relative path is refused, so the result never depends on the working directory.
  if (path.empty() || path[0] != '/')
    return Fail("the download folder " + Shown(path) + " is not an absolute path", error);
  struct stat info{};
  if (lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT)
      return Fail("the download folder " + Shown(path) + " cannot be read: " +
                      std::strerror(errno), error);
    // A parent that is a link is a choice of whoever owns that parent;
    // only the last component is ours to guard.
    jrn::platform::MakePrivateDirectories(path);
    if (lstat(path.c_str(), &info) != 0)
      return Fail("the download folder " + Shown(path) + " cannot be created: " +
                      std::strerror(errno), error);
  }
  std::string unfit = Unfit(info, path);
  if (!unfit.empty()) return Fail(unfit, error);

  // O_DIRECTORY and O_NOFOLLOW make the open itself fail if a non-folder or link was swapped in
  // after lstat.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return Fail("the download folder " + Shown(path) + " cannot be opened: " +
                    std::strerror(errno), error);
  // The checks again on what was opened: the entry may have been swapped
  // since lstat.
  if (fstat(fd, &info) != 0 || !(unfit = Unfit(info, path)).empty()) {
    close(fd);
    return Fail(unfit.empty() ? "the download folder cannot be checked" : unfit, error);
  }
  constexpr mode_t kOthers = S_IRWXG | S_IRWXO;
  // fchmod runs only when group or other bits are set; for example 0755 becomes 0700, and 02770
  // becomes 02700 because 07777 keeps the setuid, setgid and sticky bits.
  if ((info.st_mode & kOthers) != 0 && fchmod(fd, info.st_mode & 07777 & ~kOthers) != 0) {
    const std::string reason = std::strerror(errno);
    close(fd);
    return Fail("the download folder " + Shown(path) + " cannot be made private: " + reason,
                error);
  }
  // Works through the checked descriptor, so links go from this very folder and not from whatever
  // the path names by now.
  RemoveLinksInside(fd);
  close(fd);
  return true;
}

}  // namespace jrn::updater
