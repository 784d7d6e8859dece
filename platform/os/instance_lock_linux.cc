/*
 * Claims a named instance by taking a non-blocking exclusive flock on a file in the per-user
 * runtime folder. The descriptor is kept open in a process-wide map keyed by name, and
 * ReleaseInstance closes it to drop the lock. The map's mutex lets claims and releases come from
 * any thread.
 */
#include "platform/os/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/os/user_runtime_folder.h"

namespace jrn::platform {
namespace {

struct HeldClaims {
  std::mutex lock;
  std::map<std::u16string, int> fds;
};

HeldClaims& Held() {
  // Never destroyed, so the map stays usable while the process exits.
  static HeldClaims* held = new HeldClaims;  // never destroyed: used at exit
  return *held;
}

}  // namespace

InstanceClaim ClaimInstance(const std::u16string& name) {
  const std::string folder = UserRuntimeFolder("jrn-objects");
  if (folder.empty() || name.empty()) return InstanceClaim::kFailed;
  // The name passes through SafeObjectFileName before it becomes part of the file name.
  const std::string path = folder + "/" + SafeObjectFileName(name) + ".lock";
  // O_CLOEXEC keeps child processes from inheriting the descriptor and its lock; O_NOFOLLOW
  // refuses a symbolic link at the lock path.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return errno == EACCES || errno == EPERM ? InstanceClaim::kAccessDenied
                                             : InstanceClaim::kFailed;
  }
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    HeldClaims& held = Held();
    std::lock_guard<std::mutex> hold(held.lock);
    // A second claim under the same name keeps the first descriptor.
    if (!held.fds.emplace(name, fd).second) close(fd);
    // The descriptor stays open, and with it the lock, until ReleaseInstance or process exit.
    return InstanceClaim::kFirst;
  }
  // errno is saved because close can overwrite it.
  const int error = errno;
  close(fd);
  return error == EWOULDBLOCK ? InstanceClaim::kAlreadyRunning : InstanceClaim::kFailed;
}

void ReleaseInstance(const std::u16string& name) {
  HeldClaims& held = Held();
  std::lock_guard<std::mutex> hold(held.lock);
  const auto found = held.fds.find(name);
  if (found == held.fds.end()) return;
  // Closing drops the flock; the file stays for the next claimant.
  close(found->second);
  held.fds.erase(found);
}

}  // namespace jrn::platform
