#include "platform/os/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/user_runtime_folder.h"

namespace jrn::platform {

InstanceClaim ClaimInstance(const std::u16string& name) {
  const std::string folder = UserRuntimeFolder("jrn-objects");
  if (folder.empty() || name.empty()) return InstanceClaim::kFailed;
  const std::string path = folder + "/" + SafeObjectFileName(name) + ".lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return errno == EACCES || errno == EPERM ? InstanceClaim::kAccessDenied
                                             : InstanceClaim::kFailed;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return InstanceClaim::kFirst;  // fd kept open
  const int error = errno;
  close(fd);
  return error == EWOULDBLOCK ? InstanceClaim::kAlreadyRunning : InstanceClaim::kFailed;
}

}  // namespace jrn::platform
