/*
 * Implements named events as Unix datagram sockets. EventPath maps a name to a socket file in the
 * user's runtime folder, Create binds a socket there, Wait polls and takes one datagram, and
 * SignalNamedEvent sends one byte to that address. The destructor removes the socket file, so it
 * lasts only as long as its waiter.
 */
#include "platform/os/named_event.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/user_runtime_folder.h"

namespace jrn::platform {

namespace {

std::string EventPath(const std::u16string& name) {
  const std::string folder = UserRuntimeFolder("jrn-objects");
  if (folder.empty() || name.empty()) return std::string();
  return folder + "/" + SafeObjectFileName(name) + ".event";
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
  if (path.empty() || path.size() >= sizeof(address->sun_path)) return false;
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// True when a live waiter answers on |address|.
bool HasWaiter(const sockaddr_un& address) {
  // A datagram connect to a path succeeds only when a socket is bound there; a file left by a
  // closed socket is refused.
  const int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool alive =
      connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  close(probe);
  return alive;
}

}  // namespace

std::unique_ptr<NamedEventWaiter> NamedEventWaiter::Create(const std::u16string& name) {
  const std::string path = EventPath(name);
  sockaddr_un address;
  if (!FillAddress(path, &address)) return nullptr;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // bind fails with EADDRINUSE whenever the file exists, whether stale or live.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // A socket file left by a waiter that died may be replaced; a live
    // waiter keeps its event.
    if (errno != EADDRINUSE || HasWaiter(address) || unlink(path.c_str()) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd);
      return nullptr;
    }
  }
  return std::unique_ptr<NamedEventWaiter>(new NamedEventWaiter(fd, path));
}

NamedEventWaiter::~NamedEventWaiter() {
  unlink(path_.c_str());
  close(fd_);
}

bool NamedEventWaiter::Wait(int timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  char byte;
  // Each Wait consumes one datagram, so signals sent while nobody is waiting stay queued and
  // satisfy later waits one at a time.
  return recv(fd_, &byte, 1, MSG_DONTWAIT) >= 0;
}

bool SignalNamedEvent(const std::u16string& name) {
  sockaddr_un address;
  if (!FillAddress(EventPath(name), &address)) return false;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const char byte = 1;
  // MSG_DONTWAIT makes a full queue fail instead of blocking. With no socket bound at the path,
  // sendto also fails, and the function returns false.
  const bool sent = sendto(fd, &byte, 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address),
                           sizeof(address)) == 1;
  close(fd);
  return sent;
}

}  // namespace jrn::platform
