// Who is on the other end of a loopback TCP connection (Linux /proc).
#ifndef JRN_PLATFORM_PROXY_PEER_CHECK_H_
#define JRN_PLATFORM_PROXY_PEER_CHECK_H_

namespace jrn::platform {

// True when the peer of the accepted loopback IPv4 socket |fd| belongs to
// this user and is held by this process or one of its descendants (the
// engine's own sub-processes). Any thread; reads /proc.
bool PeerIsOwnProcessTree(int fd);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_PROXY_PEER_CHECK_H_
