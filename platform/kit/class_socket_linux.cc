/*
 * Lets a window receive posted messages addressed to its class name from other processes of the
 * same user, over a Unix datagram socket in the user's runtime folder. RegisterClassSocket takes
 * an exclusive lock on a ".lock" file next to the socket path, binds the socket and watches it on
 * the GLib main loop. OnReadable drains it, and each datagram that DecodeClassDatagram accepts is
 * handed to PostMessage for the listening window. PostMessageToClass encodes a message into one
 * fixed-size datagram and sends it. FindWindowClass reports a listener by testing that lock, and
 * the Listeners map holds one listener per window until UnregisterClassSocket undoes the
 * registration.
 */
#include "platform/kit/class_socket.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/kit/message_loop.h"
#include "platform/os/user_runtime_folder.h"

namespace jrn::kit {
namespace {

// Wire layout of one message; the static_assert keeps it the same size as the buffers and the
// length check in DecodeClassDatagram.
struct Datagram {
  uint32_t message;
  uint32_t reserved;
  uint64_t wparam;
  int64_t lparam;
};
static_assert(sizeof(Datagram) == kClassDatagramSize);

struct Listener {
  HWND hwnd = nullptr;
  int fd = -1;
  int lock_fd = -1;
  guint source = 0;
  std::string path;
};

// Registered listeners by window. The map is allocated once and never destroyed, so it stays
// usable during process exit.
std::map<HWND, Listener*>& Listeners() {
  static auto* m = new std::map<HWND, Listener*>;
  return *m;
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  // The copy below includes the terminating zero, so the path must be at least one byte shorter
  // than sun_path.
  if (path.empty() || path.size() >= sizeof(addr->sun_path)) return false;
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Reads every queued datagram on each wakeup; the socket is non-blocking, so recvmsg fails once
// the queue is empty and the loop ends. The source stays installed.
gboolean OnReadable(gint fd, GIOCondition, gpointer data) {
  auto* listener = static_cast<Listener*>(data);
  while (true) {
    alignas(Datagram) uint8_t bytes[kClassDatagramSize];
    iovec iov{bytes, sizeof(bytes)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    // With MSG_TRUNC the returned length is the datagram's real size even when it exceeds the
    // buffer, so an oversized datagram fails the exact-length check instead of being read in part.
    ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) break;
    ReceivedClassDatagram received{bytes, static_cast<size_t>(n), msg.msg_flags, std::nullopt};
    // The kernel attaches the sender's credentials because the socket has SO_PASSCRED; a datagram
    // without a well-formed credentials block leaves sender_uid empty and is rejected.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
          c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
        ucred cred;
        std::memcpy(&cred, CMSG_DATA(c), sizeof(cred));
        received.sender_uid = cred.uid;
      }
    ClassMessage m;
    // Datagrams from other users, or of the wrong size or kind, are dropped silently and reading
    // goes on.
    if (!DecodeClassDatagram(received, geteuid(), &m)) continue;
    PostMessage(listener->hwnd, m.message, m.wparam, m.lparam);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

std::array<uint8_t, kClassDatagramSize> EncodeClassDatagram(const ClassMessage& message) {
  const Datagram d{message.message, 0, static_cast<uint64_t>(message.wparam),
                   static_cast<int64_t>(message.lparam)};
  std::array<uint8_t, kClassDatagramSize> bytes;
  std::memcpy(bytes.data(), &d, sizeof(d));
  return bytes;
}

bool DecodeClassDatagram(const ReceivedClassDatagram& received, uid_t own_uid,
                         ClassMessage* out) {
  if (!received.sender_uid || *received.sender_uid != own_uid) return false;  // another user
  // A truncated payload or truncated control data means the length or sender cannot be relied on.
  if (!received.bytes || received.length != kClassDatagramSize ||
      (received.flags & (MSG_TRUNC | MSG_CTRUNC)))
    return false;
  Datagram d;
  std::memcpy(&d, received.bytes, sizeof(d));
  // Below WM_USER are the kit's own messages; the pointer message's lparam
  // would be an address in the sender's memory.
  if (d.message < WM_USER || d.message == WM_MENUCLICK) return false;
  *out = {d.message, static_cast<WPARAM>(d.wparam), static_cast<LPARAM>(d.lparam)};
  return true;
}

std::string ClassSocketFolder() { return platform::UserRuntimeFolder("jrn-kit"); }

// Empty when there is no runtime folder or no class name; FillAddress then rejects the empty path.
std::string ClassSocketPath(const std::u16string& class_name) {
  std::string folder = ClassSocketFolder();
  if (folder.empty() || class_name.empty()) return std::string();
  return folder + "/" + platform::SafeObjectFileName(class_name) + ".sock";
}

// Fire-and-forget: a new socket for each call, closed at once. The send fails when no socket is
// bound at the path, so the result only says whether the datagram was queued.
bool PostMessageToClass(const std::u16string& class_name, UINT message, WPARAM wparam,
                        LPARAM lparam) {
  sockaddr_un addr;
  if (!FillAddress(ClassSocketPath(class_name), &addr)) return false;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto d = EncodeClassDatagram({message, wparam, lparam});
  ssize_t sent = sendto(fd, d.data(), d.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
                        sizeof(addr));
  close(fd);
  return sent == static_cast<ssize_t>(d.size());
}

bool FindWindowClass(const std::u16string& class_name) {
  std::string path = ClassSocketPath(class_name);
  if (path.empty()) return false;
  int lock_fd = open((path + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (lock_fd < 0) return false;
  // The shared lock can only be refused while a registered owner holds its exclusive lock, so
  // failing to lock means a listener is alive.
  bool held = flock(lock_fd, LOCK_SH | LOCK_NB) != 0;
  close(lock_fd);
  return held;
}

bool RegisterClassSocket(const std::u16string& class_name, HWND hwnd) {
  std::string path = ClassSocketPath(class_name);
  sockaddr_un addr;
  // One registration per window; a second call for the same window fails.
  if (!FillAddress(path, &addr) || Listeners().count(hwnd)) return false;
  // The lock decides who listens; it dies with its process, so a crashed
  // owner leaves nothing that blocks the next one.
  int lock_fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return false;
  if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    close(lock_fd);
    return false;
  }
  // Only the lock holder removes the path, so a leftover socket from a crashed owner goes away and
  // a live owner's socket is never removed.
  unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int on = 1;
  // Every step after socket() is undone on failure: the half-made socket, its path and the lock.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      chmod(path.c_str(), 0600) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0) {
    if (fd >= 0) close(fd);
    unlink(path.c_str());
    close(lock_fd);
    return false;
  }
  auto* listener = new Listener{hwnd, fd, lock_fd, 0, path};
  listener->source = g_unix_fd_add(fd, G_IO_IN, &OnReadable, listener);
  Listeners()[hwnd] = listener;
  return true;
}

void UnregisterClassSocket(HWND hwnd) {
  auto it = Listeners().find(hwnd);
  if (it == Listeners().end()) return;
  Listener* l = it->second;
  Listeners().erase(it);
  // The watch is removed before the descriptor is closed, so the callback never runs on a closed
  // descriptor. The path is unlinked while the lock is still held, so a new owner cannot bind it
  // first.
  g_source_remove(l->source);
  close(l->fd);
  unlink(l->path.c_str());
  close(l->lock_fd);
  delete l;
}

}  // namespace jrn::kit
