#include "platform/proxy/peer_check.h"

#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace jrn::platform {

namespace {

bool IsNumber(const char* name) {
  if (!*name) return false;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

pid_t ParentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // The name may hold spaces and parentheses: the fields follow the last ')'.
  size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  long ppid = 0;
  return rest >> state >> ppid ? static_cast<pid_t>(ppid) : 0;
}

// The process behind |pidfd| has not ended (so its pid still names it).
bool StillRunning(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  return poll(&p, 1, 0) == 0;
}

bool HoldsSocket(pid_t pid, const std::string& wanted) {
  const std::string dir_name = "/proc/" + std::to_string(pid) + "/fd";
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

ChildSocketHolders::ChildSocketHolders(std::string executable)
    : executable_(std::move(executable)) {}

ChildSocketHolders::~ChildSocketHolders() {
  for (const Child& child : children_) close(child.pidfd);
}

bool ChildSocketHolders::RunsExecutable(pid_t pid) const {
  char target[PATH_MAX];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target,
                       sizeof(target) - 1);
  if (n <= 0) return false;
  std::string path(target, static_cast<size_t>(n));
  // A package upgrade replaces the file under a running process.
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() &&
      path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.resize(path.size() - deleted.size());
  }
  return path == executable_;
}

void ChildSocketHolders::Refresh() {
  for (auto it = children_.begin(); it != children_.end();) {
    if (StillRunning(it->pidfd)) {
      ++it;
    } else {
      close(it->pidfd);
      it = children_.erase(it);
    }
  }
  const pid_t self = getpid();
  DIR* dir = opendir("/proc");
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    if (!IsNumber(entry->d_name)) continue;
    const pid_t pid = std::atoi(entry->d_name);
    bool known = false;
    for (const Child& child : children_) known = known || child.pid == pid;
    if (known || ParentOf(pid) != self) continue;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) continue;
    // Checked after pinning: if it still runs afterwards, the pid named the
    // pinned process all along.
    if (ParentOf(pid) == self && RunsExecutable(pid) && StillRunning(pidfd)) {
      children_.push_back({pid, pidfd});
    } else {
      close(pidfd);
    }
  }
  closedir(dir);
}

bool ChildSocketHolders::HeldByChild(unsigned long long inode) {
  if (executable_.empty() || inode == 0) return false;
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<pid_t> looked;
  for (const Child& child : children_) {
    // Alive after the look: the table read was the pinned process's.
    if (HoldsSocket(child.pid, wanted) && StillRunning(child.pidfd)) return true;
    looked.push_back(child.pid);
  }
  // A network process started since (the first, or one after a crash).
  Refresh();
  for (const Child& child : children_) {
    if (std::find(looked.begin(), looked.end(), child.pid) != looked.end()) continue;
    if (HoldsSocket(child.pid, wanted) && StillRunning(child.pidfd)) return true;
  }
  return false;
}

}  // namespace jrn::platform
