// Whether the other end of a loopback connection is held by one of a narrow
// set of processes: the direct children of this process that run one given
// executable (the engine's network process). Each is pinned with a pidfd
// when first seen, so a pid its process left and a stranger got later never
// passes. This process itself never counts: libraries (D-Bus among them)
// take descriptors that other processes send into its table.
#ifndef JRN_PLATFORM_PROXY_PEER_CHECK_H_
#define JRN_PLATFORM_PROXY_PEER_CHECK_H_

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace jrn::platform {

class ChildSocketHolders {
 public:
  // |executable|: the absolute path the children must run.
  explicit ChildSocketHolders(std::string executable);
  ~ChildSocketHolders();
  ChildSocketHolders(const ChildSocketHolders&) = delete;
  ChildSocketHolders& operator=(const ChildSocketHolders&) = delete;

  // True when such a child holds socket |inode| (PeerSocket::inode) now.
  // Any thread; reads /proc.
  bool HeldByChild(unsigned long long inode);

 private:
  struct Child {
    pid_t pid;
    int pidfd;
  };

  // Drops children that ended and pins new ones. Under |lock_|.
  void Refresh();
  bool RunsExecutable(pid_t pid) const;

  const std::string executable_;
  std::mutex lock_;
  std::vector<Child> children_;
};

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_PROXY_PEER_CHECK_H_
