#include "platform/proxy/peer_check.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace jrn::platform {

namespace {

// "0100007F:1F90" as /proc/net/tcp writes an IPv4 endpoint.
std::string ProcEndpoint(const sockaddr_in& addr) {
  char text[32];
  std::snprintf(text, sizeof(text), "%08X:%04X", addr.sin_addr.s_addr, ntohs(addr.sin_port));
  return text;
}

bool IsNumber(const char* name) {
  if (!*name) return false;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

// This process and every descendant, from the parents in /proc/*/stat.
std::vector<pid_t> OwnProcessTree() {
  std::map<pid_t, std::vector<pid_t>> children;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* entry = readdir(dir)) {
      if (!IsNumber(entry->d_name)) continue;
      std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // The name may hold spaces and parentheses: the fields follow the last ')'.
      size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      std::string state;
      long ppid = 0;
      if (rest >> state >> ppid) children[static_cast<pid_t>(ppid)].push_back(std::atoi(entry->d_name));
    }
    closedir(dir);
  }
  std::vector<pid_t> tree{getpid()};
  for (size_t i = 0; i < tree.size(); ++i) {
    auto it = children.find(tree[i]);
    if (it != children.end()) tree.insert(tree.end(), it->second.begin(), it->second.end());
  }
  return tree;
}

pid_t ParentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  long ppid = 0;
  return rest >> state >> ppid ? static_cast<pid_t>(ppid) : 0;
}

// |pid| is this process or a descendant of it now (a remembered pid may
// have been reused by a stranger).
bool IsOwnOrDescendant(pid_t pid) {
  const pid_t self = getpid();
  for (int depth = 0; depth < 32 && pid > 1; ++depth) {
    if (pid == self) return true;
    pid = ParentOf(pid);
  }
  return false;
}

// The processes that held a peer socket before (the engine's network
// process, mostly): looked at first, so the common case reads one folder.
std::mutex g_known_lock;
std::set<pid_t> g_known_holders;

bool HoldsSocket(pid_t pid, const std::string& inode) {
  const std::string dir_name = "/proc/" + std::to_string(pid) + "/fd";
  const std::string wanted = "socket:[" + inode + "]";
  DIR* dir = opendir(dir_name.c_str());
  if (!dir) return false;
  bool found = false;
  char target[64];
  while (dirent* entry = readdir(dir)) {
    if (!IsNumber(entry->d_name)) continue;
    ssize_t n = readlink((dir_name + "/" + entry->d_name).c_str(), target, sizeof(target) - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (wanted == target) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

bool PeerIsOwnProcessTree(int fd) {
  sockaddr_in peer{};
  sockaddr_in local{};
  socklen_t peer_len = sizeof(peer);
  socklen_t local_len = sizeof(local);
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
      peer.sin_family != AF_INET || local.sin_family != AF_INET) {
    return false;
  }
  // The peer's socket: its local end is our peer, its remote end is us.
  const std::string peer_end = ProcEndpoint(peer);
  const std::string our_end = ProcEndpoint(local);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // header
  std::string inode;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local_address, remote_address, state, queues, timer, retransmits, uid,
        timeout, node;
    if (!(fields >> slot >> local_address >> remote_address >> state >> queues >> timer >>
          retransmits >> uid >> timeout >> node)) {
      continue;
    }
    if (local_address != peer_end || remote_address != our_end) continue;
    if (std::strtoul(uid.c_str(), nullptr, 10) != getuid()) return false;
    inode = node;
    break;
  }
  if (inode.empty() || inode == "0") return false;
  std::set<pid_t> known;
  {
    std::lock_guard<std::mutex> hold(g_known_lock);
    known = g_known_holders;
  }
  for (pid_t pid : known) {
    if (HoldsSocket(pid, inode) && IsOwnOrDescendant(pid)) return true;
  }
  for (pid_t pid : OwnProcessTree()) {
    if (HoldsSocket(pid, inode)) {
      std::lock_guard<std::mutex> hold(g_known_lock);
      if (g_known_holders.size() > 64) g_known_holders.clear();
      g_known_holders.insert(pid);
      return true;
    }
  }
  return false;
}

}  // namespace jrn::platform
