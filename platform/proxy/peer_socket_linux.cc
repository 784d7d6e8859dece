/*
 * Finds who made, and which inode names, the peer end of an accepted loopback IPv4 TCP connection.
 * LookUpPeerSocket reads both endpoints of the descriptor, then asks the kernel's sock_diag
 * netlink interface for the one socket whose source is the peer and whose destination is this end.
 * Only when netlink cannot answer does it scan /proc/net/tcp for the same row. A definite "no such
 * socket" from netlink ends the lookup without the text fallback, and a found row with inode 0
 * counts as gone.
 */
#include "platform/proxy/peer_socket.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace jrn::platform {

namespace {

// kMissing is the kernel saying no such socket exists; kUnavailable means netlink could not be
// used or answered unexpectedly, which sends the caller to /proc/net/tcp.
enum class Answer { kFound, kMissing, kUnavailable };

// One exact lookup by the four addresses (no dump of the whole table).
Answer AskSockDiag(const sockaddr_in& peer, const sockaddr_in& local, PeerSocket* out) {
  int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return Answer::kUnavailable;
  // A one-second receive timeout keeps a kernel that never answers from blocking the caller: recv
  // then fails and the result stays kUnavailable.
  timeval limit{1, 0};
  setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  // Every TCP state bit is set, so the peer's socket matches whatever state it is in.
  message.request.idiag_states = ~0u;
  // The peer's socket: its local end is our peer, its remote end is us.
  message.request.id.idiag_sport = peer.sin_port;
  message.request.id.idiag_dport = local.sin_port;
  message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
  // No cookie is known, so the kernel matches on the addresses and ports alone.
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  Answer result = Answer::kUnavailable;
  if (sendto(nl, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof(kernel)) == static_cast<ssize_t>(sizeof(message))) {
    alignas(nlmsghdr) char buffer[8192];
    // An exact lookup answers in one datagram; |got| counts down as NLMSG_NEXT walks its messages.
    ssize_t got = recv(nl, buffer, sizeof(buffer), 0);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); got > 0 && NLMSG_OK(h, got);
         h = NLMSG_NEXT(h, got)) {
      // ENOENT from the kernel: no socket with these four endpoints exists now.
      if (h->nlmsg_type == NLMSG_ERROR &&
          h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) &&
          static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error == -ENOENT) {
        result = Answer::kMissing;
        break;
      }
      // Any other error or a message too short for inet_diag_msg leaves kUnavailable, so the
      // caller falls back to the text table.
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        break;
      }
      const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      out->uid = answer->idiag_uid;
      out->inode = answer->idiag_inode;
      result = Answer::kFound;
      break;
    }
  }
  close(nl);
  return result;
}

// "0100007F:1F90" as /proc/net/tcp writes an IPv4 endpoint.
std::string ProcEndpoint(const sockaddr_in& addr) {
  char text[32];
  std::snprintf(text, sizeof(text), "%08X:%04X", addr.sin_addr.s_addr, ntohs(addr.sin_port));
  return text;
}

// Where netlink is not allowed: the same row from the text table.
bool ReadProcNetTcp(const sockaddr_in& peer, const sockaddr_in& local, PeerSocket* out) {
  const std::string peer_end = ProcEndpoint(peer);
  const std::string our_end = ProcEndpoint(local);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local_address, remote_address, state, queues, timer, retransmits, uid,
        timeout, node;
    if (!(fields >> slot >> local_address >> remote_address >> state >> queues >> timer >>
          retransmits >> uid >> timeout >> node)) {
      continue;
    }
    // The peer's row has the peer as its local address and this socket as its remote one, the same
    // reversal as the netlink request.
    if (local_address != peer_end || remote_address != our_end) continue;
    // uid and inode are decimal columns in the table.
    out->uid = static_cast<uid_t>(std::strtoul(uid.c_str(), nullptr, 10));
    out->inode = std::strtoull(node.c_str(), nullptr, 10);
    return true;
  }
  return false;
}

}  // namespace

bool LookUpPeerSocket(int fd, PeerSocket* peer) {
  *peer = PeerSocket();
  sockaddr_in remote{};
  sockaddr_in local{};
  socklen_t remote_len = sizeof(remote);
  socklen_t local_len = sizeof(local);
  // Only IPv4 is handled; an IPv6 socket or a failing call returns false with |peer| at its
  // defaults.
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remote_len) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
      remote.sin_family != AF_INET || local.sin_family != AF_INET) {
    return false;
  }
  // kMissing returns at once: the kernel did answer, so the text table would have nothing more.
  switch (AskSockDiag(remote, local, peer)) {
    case Answer::kFound: break;
    case Answer::kMissing: return false;
    case Answer::kUnavailable:
      if (!ReadProcNetTcp(remote, local, peer)) return false;
      break;
  }
  // Inode 0: the peer closed its socket already; nobody holds it.
  return peer->inode != 0;
}

}  // namespace jrn::platform
