/*
 * Decides the per-user data folder: the executable's folder when this user may write there,
 * otherwise a folder named kUserDataFolderName under the XDG state home, which is created with
 * mode 0700. UserDataDir decides once per process and caches the answer behind a mutex, in a cache
 * that is never deleted. The test hooks can replace the executable folder, which clears the cache,
 * or the writability check.
 */
#include "base/user_data_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/os/module_path.h"
#include "platform/os/user_folders.h"

namespace jrn::base {
namespace {

// Atomic so that a test may swap the probe while other threads call IsFolderWritable.
std::atomic<bool (*)(const std::string&)> g_writable_probe{nullptr};

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// mkdir -p; folders this creates are private to the user (XDG asks 0700).
void MakePrivateFolders(const std::string& dir) {
  // Starting the search at 1 skips the root slash. Each prefix, such as "/home" and then
  // "/home/u", is made in turn, and the walk stops at the first failure other than EEXIST.
  for (size_t slash = dir.find('/', 1); slash != std::string::npos;
       slash = dir.find('/', slash + 1)) {
    const std::string prefix = dir.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
  // Only a path without a final slash needs this last mkdir. ChooseUserDataDir's results end in
  // '/', so the loop already made every level of them.
  if (!dir.empty() && dir.back() != '/') ::mkdir(dir.c_str(), 0700);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string ChooseUserDataDir(const std::string& exe_dir, bool exe_dir_writable,
                              const std::string& state_home) {
  if (exe_dir_writable) return WithSlash(exe_dir);
  // WithSlash adds the separator only when it is missing, so "/home/u/.local/state" and
  // "/home/u/.local/state/" give the same folder.
  return WithSlash(state_home) + kUserDataFolderName + "/";
}

bool IsFolderWritable(const std::string& dir) {
  if (auto* probe = g_writable_probe.load()) return probe(dir);
  // An empty folder name answers false without a system call.
  return !dir.empty() && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string UserStateHome() {
  const char* value = std::getenv("XDG_STATE_HOME");
  // The XDG rules ignore a relative value.
  if (value != nullptr && value[0] == '/') return value;
  return platform::HomeDir() + "/.local/state";
}

std::string UserDataDirFor(const std::string& exe_dir) {
  const bool writable = IsFolderWritable(exe_dir);
  const std::string dir = ChooseUserDataDir(exe_dir, writable, UserStateHome());
  // The executable's folder already exists, so folders are made only for the XDG choice.
  if (!writable) MakePrivateFolders(dir);
  return dir;
}

namespace {

struct UserDataCache {
  std::mutex lock;
  std::string exe_dir;  // set by tests; empty: the executable's folder
  std::string dir;      // empty until decided
};

UserDataCache& DataCache() {
  static UserDataCache* cache = new UserDataCache();  // outlives static destructors
  return *cache;
}

}  // namespace

std::string UserDataDir() {
  UserDataCache& cache = DataCache();
  std::lock_guard<std::mutex> hold(cache.lock);
  // An empty dir means undecided. SetUserDataExeDirForTesting clears it, so the next call decides
  // again.
  if (cache.dir.empty()) {
    cache.dir = UserDataDirFor(cache.exe_dir.empty() ? FolderOf(platform::ExecutablePath())
                                                     : cache.exe_dir);
  }
  return cache.dir;
}

void SetUserDataExeDirForTesting(const std::string& exe_dir) {
  UserDataCache& cache = DataCache();
  std::lock_guard<std::mutex> hold(cache.lock);
  cache.exe_dir = exe_dir;
  cache.dir.clear();
}

std::string UserConfigDirFor(const std::string& exe_dir) {
  if (IsFolderWritable(exe_dir)) return std::string();
  return WithSlash(platform::UserConfigDir()) + kUserDataFolderName + "/";
}

void SetFolderWritableProbeForTesting(bool (*probe)(const std::string& dir)) {
  g_writable_probe.store(probe);
}

}  // namespace jrn::base
