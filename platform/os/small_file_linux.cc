/*
 * Reads a whole file opened with O_NOFOLLOW, so a link in the last component fails, and with
 * O_NONBLOCK, so opening a FIFO does not hang. fstat then refuses anything that is not a regular
 * file.
 */
#include "platform/os/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace jrn::platform {

bool ReadSmallFileNoFollow(const std::string& path, size_t max_bytes, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<size_t>(st.st_size) <= max_bytes;
  std::string read_text;
  char buffer[4096];
  while (ok) {
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    read_text.append(buffer, static_cast<size_t>(got));
    // The limit is checked again while reading because the file can grow after fstat. |text| is
    // changed only on success.
    if (read_text.size() > max_bytes) ok = false;
  }
  close(fd);
  if (ok) *text = read_text;
  return ok;
}

}  // namespace jrn::platform
