// The other end of an accepted loopback TCP connection as the kernel's
// socket table has it. SO_PEERCRED says nothing for TCP (pid 0, uid -1),
// so the table is asked instead.
#ifndef JRN_PLATFORM_PROXY_PEER_SOCKET_H_
#define JRN_PLATFORM_PROXY_PEER_SOCKET_H_

#include <sys/types.h>

namespace jrn::platform {

struct PeerSocket {
  uid_t uid = static_cast<uid_t>(-1);  // who made the peer's socket
  unsigned long long inode = 0;        // "socket:[inode]" in its holders' fd tables
};

// Fills |peer| for the accepted loopback IPv4 socket |fd|. False when the
// peer's socket is gone or the table cannot be read. Any thread.
bool LookUpPeerSocket(int fd, PeerSocket* peer);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_PROXY_PEER_SOCKET_H_
