// Folder getters and folder creation.
#include <mutex>

#include "Common/Utils/Utils.h"
#include "base/string_conversions.h"
#include "base/user_data_dir.h"
#include "platform/os/file_system.h"
#include "platform/os/module_path.h"
#include "platform/os/user_folders.h"

using jrn::base::Utf8ToWide;
using jrn::base::WideToUtf8;

namespace {

// An empty path member means not computed yet; a non-empty exe_override replaces the executable
// path the platform reports.
struct PathCache {
  std::mutex lock;
  StringW exe_override;
  StringW exe_path, windows_dir, msiexec, app_data, local_app_data,
      common_desktop, user_desktop, documents;
};

PathCache& Cache() {
  static PathCache cache;
  return cache;
}

// Fills |slot| once with |make|(); the first non-empty result stays.
template <typename Make>
StringW Cached(StringW PathCache::*slot, Make make) {
  PathCache& cache = Cache();
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    // The lock is released while |make| runs, because GetExePath's maker takes the same lock
    // itself. Two threads may then both compute; the second locked check keeps whichever value was
    // stored first, and both callers return it. Empty results are never stored, so a later call
    // tries again.
    if (!(cache.*slot).IsEmpty()) return cache.*slot;
  }
  StringW value = make();
  std::lock_guard<std::mutex> hold(cache.lock);
  if ((cache.*slot).IsEmpty()) cache.*slot = value;
  return cache.*slot;
}

StringW WithSlash(const std::string& folder) {
  // An empty folder stays empty instead of becoming "/"; otherwise "/home/u/Documents" becomes
  // "/home/u/Documents/".
  if (folder.empty()) return StringW();
  StringW text = Utf8ToWide(folder);
  if (folder.back() != '/') text += u"/";
  return text;
}

}  // namespace

StringW GetExePath() {
  return Cached(&PathCache::exe_path, [] {
    {
      std::lock_guard<std::mutex> hold(Cache().lock);
      if (!Cache().exe_override.IsEmpty()) return Cache().exe_override;
    }
    return Utf8ToWide(jrn::platform::ExecutablePath());
  });
}

StringW GetModuleDirW() {
  const StringW path = GetExePath();
  const int slash = path.ReverseFind(u'/');
  // Keeps the final '/': "/opt/app/launcher" gives "/opt/app/"; a path without '/' gives empty.
  return slash < 0 ? StringW() : path.Left(slash + 1);
}

StringA GetModuleDirA() {
  return jrn::base::WideToMultiByte(GetModuleDirW(), jrn::base::CP_ACP);
}

StringW GetExeFileName() {
  const StringW path = GetExePath();
  // When there is no '/', ReverseFind gives -1, so Mid starts at 0 and the whole path is returned.
  return path.Mid(path.ReverseFind(u'/') + 1);
}

StringW GetExeBaseName() {
  const StringW name = GetExeFileName();
  // Cuts at the first ".exe" anywhere in the name, with case kept: "a.exe.bak" gives "a", while
  // "A.EXE" stays whole.
  const int dot = name.Find(StringW(u".exe"));
  return dot < 0 ? name : name.Left(dot);
}

// One cache for the process: the log files (base) and everything here
// name the same folder.
StringW GetUserDataDirW() { return Utf8ToWide(jrn::base::UserDataDir()); }

StringW GetUserConfigDirW() {
  // Derived from the module folder on each call; nothing is cached here.
  return Utf8ToWide(jrn::base::UserConfigDirFor(WideToUtf8(GetModuleDirW()).str()));
}

StringW GetWindowsDir() {
  return Cached(&PathCache::windows_dir,
                [] { return Utf8ToWide(jrn::platform::SystemDir()); });
}

StringW GetMsiexecPath() {
  return Cached(&PathCache::msiexec,
                [] { return Utf8ToWide(jrn::platform::PackageInstallerPath()); });
}

StringW GetAppDataDir() {
  return Cached(&PathCache::app_data,
                [] { return Utf8ToWide(jrn::platform::UserConfigDir()); });
}

StringW GetLocalAppDataDir() {
  return Cached(&PathCache::local_app_data,
                [] { return WithSlash(jrn::platform::UserCacheDir()); });
}

StringW GetDesktopDir(bool common) {
  if (common)
    return Cached(&PathCache::common_desktop,
                  [] { return Utf8ToWide(jrn::platform::CommonDesktopDir()); });
  return Cached(&PathCache::user_desktop,
                [] { return Utf8ToWide(jrn::platform::UserDesktopDir()); });
}

StringW GetDocumentsDir() {
  return Cached(&PathCache::documents,
                [] { return WithSlash(jrn::platform::UserDocumentsDir()); });
}

bool CreateDirectories(const StringW& path) {
  std::string text = WideToUtf8(path).str();
  for (char& c : text)
    if (c == '\\') c = '/';
  // The root needs no creating.
  size_t position = text.find_first_not_of('/');
  // A path made only of slashes is the root and counts as done; an empty path fails.
  if (position == std::string::npos) return !text.empty();
  for (;;) {
    size_t slash = text.find('/', position);
    if (slash == std::string::npos) break;
    const std::string prefix = text.substr(0, slash);
    // Only prefixes that end before a '/' are created, so "a/b/c" makes "a" and "a/b" but not "c",
    // unless the path ends in '/'. Doubled slashes give prefixes ending in '/', which are skipped.
    if (!prefix.empty() && prefix.back() != '/' && !jrn::platform::MakeDirectory(prefix))
      return false;
    position = slash + 1;
  }
  return true;
}

void EnsureAppFolders() {
  const std::string dir = WideToUtf8(GetUserDataDirW()).str();
  if (dir.empty()) return;
  for (const char* name : {"Tools", "Data"}) {
    const std::string folder = dir + name;
    // A failure to create is ignored; the folder is tried again on the next call.
    if (!jrn::platform::PathExists(folder)) jrn::platform::MakeDirectory(folder);
  }
}

// Fills every cache once, with the data folders made first, so later getters return the stored
// values.
void InitPaths() {
  EnsureAppFolders();
  GetExePath();
  GetUserDataDirW();
  GetWindowsDir();
  GetMsiexecPath();
  GetAppDataDir();
  GetLocalAppDataDir();
  GetDesktopDir(true);
  GetDesktopDir(false);
  GetDocumentsDir();
}

void OverrideExecutablePathForTesting(const StringW& path) {
  // The reset comes first so that a cached platform path cannot hide the override. GetModuleDirW
  // then already reads the new path when the user data base is pointed at it; an empty path clears
  // that base instead.
  ResetPathCachesForTesting();
  {
    std::lock_guard<std::mutex> hold(Cache().lock);
    Cache().exe_override = path;
  }
  jrn::base::SetUserDataExeDirForTesting(path.IsEmpty() ? std::string()
                                                         : WideToUtf8(GetModuleDirW()).str());
}

void ResetPathCachesForTesting() {
  PathCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  cache.exe_path.Empty();
  cache.windows_dir.Empty();
  cache.msiexec.Empty();
  cache.app_data.Empty();
  cache.local_app_data.Empty();
  cache.common_desktop.Empty();
  cache.user_desktop.Empty();
  cache.documents.Empty();
  // Points the user data base at the override's folder (final '/' kept), or clears it when there
  // is no override.
  const int slash = cache.exe_override.ReverseFind(u'/');
  jrn::base::SetUserDataExeDirForTesting(
      slash < 0 ? std::string() : WideToUtf8(cache.exe_override.Left(slash + 1)).str());
}
