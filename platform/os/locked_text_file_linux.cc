/*
 * Runs a read-modify-write of one small text file under two locks: a process-wide mutex and an
 * exclusive flock on the file's folder, held by FolderLock for the whole edit. ReadTextFile loads
 * the content with a size cap, and the caller's edit changes it. The result goes to a mkstemp file
 * in the same folder, which is then renamed over the target, so the old content stays in place
 * until that rename.
 */
#include "platform/os/locked_text_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace jrn::platform {
namespace {

// A path without '/' lives in the current folder; "/x" gives "/", and "a/b/c" gives "a/b".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Loops because write may take fewer bytes than asked; a zero-byte write counts as failure so the
// loop cannot spin.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Holds an exclusive flock on a directory descriptor for its lifetime; locked() is false when the
// folder cannot be opened or locked.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);  // releases the flock
  }
  bool locked() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

ReadResult ReadTextFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::kMissing : ReadResult::kError;
  struct stat st {};
  // st starts zeroed, so when fstat itself fails S_ISDIR is false and fstat's errno is kept; a
  // directory reports EISDIR.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    errno = err;
    return ReadResult::kError;
  }
  if (static_cast<unsigned long long>(st.st_size) > kMaxTextFileSize) {
    close(fd);
    errno = EFBIG;
    return ReadResult::kTooLarge;
  }
  std::vector<char> buf(64 * 1024);
  while (true) {
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      errno = err;
      return ReadResult::kError;
    }
    if (n == 0) break;
    bytes->append(buf.data(), static_cast<size_t>(n));
    // The earlier check used fstat's size; this one catches a file that grows between fstat and
    // the end of reading.
    if (bytes->size() > kMaxTextFileSize) {  // grew while we read
      close(fd);
      errno = EFBIG;
      return ReadResult::kTooLarge;
    }
  }
  close(fd);
  return ReadResult::kOk;
}

bool EditTextFile(const std::string& path,
                  const std::function<bool(std::string& bytes, bool exists)>& edit) {
  // flock is per open file description, so threads of this process are
  // kept apart by the mutex as well.
  static std::mutex in_process;
  std::lock_guard<std::mutex> hold(in_process);
  const std::string folder = FolderOf(path);
  FolderLock lock(folder);
  if (!lock.locked()) return false;

  std::string bytes;
  const ReadResult read = ReadTextFile(path, &bytes);
  if (read == ReadResult::kTooLarge || read == ReadResult::kError) return false;
  struct stat old {};
  const bool exists = read == ReadResult::kOk;
  // Keeps the old file's permission bits; a new file gets 0644, which the fchmod below applies
  // because mkstemp creates its file as 0600.
  const mode_t mode = exists && stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  if (!edit(bytes, exists)) return false;
  if (bytes.size() > kMaxTextFileSize) {
    errno = EFBIG;
    return false;
  }

  // The temporary file sits in the same folder as the target so that rename can replace it in one
  // step; mkstemp fills in the X's.
  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return false;
  temp = name.data();
  const bool written = WriteAll(fd, bytes) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  // Saved before close, which may change errno; when writing succeeded, the rename's own errno is
  // reported instead.
  const int err = errno;
  close(fd);
  if (!written || rename(temp.c_str(), path.c_str()) != 0) {
    const int rename_err = written ? errno : err;
    unlink(temp.c_str());
    errno = rename_err;
    return false;
  }
  return true;
}

}  // namespace jrn::platform
