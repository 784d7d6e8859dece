/*
 * Moves a folder's website data into a new folder so that a crash at any point leaves either the
 * old data or a complete new copy. DataEntries lists what to move, CopyTree and CopyFile copy it
 * into a sibling staging folder, and an empty marker file is written last. SyncPath then flushes
 * the staging folder, one rename turns it into the target, and the parent is flushed.
 * RemoveEntries then deletes the originals and the marker goes. At entry, an existing target with
 * the marker still inside means only the deletion is left to do.
 */
#include "platform/engine/webkit/website_data_move.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/engine/engine_log.h"
#include "platform/os/private_files.h"

namespace jrn::engine {

namespace {

// Created only after every entry has been copied, so finding it inside |to| proves that the copy
// was whole and the rename happened.
constexpr char kMovedMarker[] = ".moved-from-cache";

// lstat, so a symbolic link counts as existing without being followed.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Also used on folders: fsync on a folder's descriptor flushes its entries, which is what makes a
// new file or a rename durable. O_NOFOLLOW makes the open fail on a link.
bool SyncPath(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// For "/a/b/c" this gives "/a/b", and for "/top" it gives "/".
std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// The data entries of |folder| (links and special files left out).
std::vector<std::string> DataEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Cache entries are skipped, so they stay in |from| and are never copied or removed.
    if (name == "." || name == ".." || IsCacheEntry(name)) continue;
    struct stat st;
    // An entry that vanished since readdir is skipped rather than failing the listing.
    if (lstat((folder + "/" + name).c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) names.push_back(name);
  }
  closedir(dir);
  return names;
}

// O_EXCL refuses an existing target. The loop writes until each read chunk is fully out, and a
// write of 0 or less ends it as a failure. fsync comes before close so the bytes are on disk
// before the rename publishes them.
bool CopyFile(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = out >= 0;
  char buffer[65536];
  while (ok) {
    const ssize_t n = read(in, buffer, sizeof(buffer));
    if (n == 0) break;
    if (n < 0) { ok = false; break; }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w <= 0) ok = false; else done += w;
    }
  }
  close(in);
  if (out >= 0) {
    ok = fsync(out) == 0 && ok;
    ok = close(out) == 0 && ok;
  }
  return ok;
}

bool CopyTree(const std::string& from, const std::string& to) {
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return CopyFile(from, to);
  // Skipped entries count as success, so one socket or link does not fail the whole move.
  if (!S_ISDIR(st.st_mode)) return true;  // links, sockets: never followed
  if (mkdir(to.c_str(), 0700) != 0) return false;
  DIR* dir = opendir(from.c_str());
  if (!dir) return false;
  bool ok = true;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The call comes before "&& ok", so every child is still copied after an earlier one failed.
    ok = CopyTree(from + "/" + name, to + "/" + name) && ok;
  }
  closedir(dir);
  // The new folder is flushed so its entries survive a crash before the rename.
  return SyncPath(to) && ok;
}

// The error_code overload reports failures instead of throwing; they are ignored here.
void RemoveEntries(const std::string& folder, const std::vector<std::string>& names) {
  std::error_code error;
  for (const std::string& name : names) {
    // remove_all removes links themselves, never what they point to.
    std::filesystem::remove_all(folder + "/" + name, error);
  }
}

}  // namespace

bool IsCacheEntry(const std::string& name) {
  // A prefix test: rfind at position 0 matches "hsts-storage.sqlite" and any name that starts with
  // it.
  return name == "WebKitCache" || name.rfind("hsts-storage.sqlite", 0) == 0;
}

bool MoveWebsiteData(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || from == to) return true;
  std::error_code error;
  // An existing |to| is never copied into again, even when it holds no marker.
  if (Exists(to)) {
    // A move that ended after its rename: the old copy goes now.
    if (Exists(to + "/" + kMovedMarker)) {
      RemoveEntries(from, DataEntries(from));
      unlink((to + "/" + kMovedMarker).c_str());
    }
    return true;
  }
  const std::vector<std::string> names = DataEntries(from);
  // Nothing to move: |to| is not created, so the next start looks again.
  if (names.empty()) return true;
  const std::string staging = to + ".moving";
  std::filesystem::remove_all(staging, error);  // an earlier, unfinished copy
  if (!platform::MakePrivateDirectories(Parent(to)) || mkdir(staging.c_str(), 0700) != 0) {
    ENGINE_LOG(ERROR) << "website data not moved: no folder";
    return false;
  }
  bool ok = true;
  for (const std::string& name : names) ok = CopyTree(from + "/" + name, staging + "/" + name) && ok;
  if (ok) {
    const int marker = open((staging + "/" + kMovedMarker).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ok = marker >= 0 && fsync(marker) == 0;
    if (marker >= 0) close(marker);
  }
  // The order makes the result durable: the staging contents are flushed, then the rename, then
  // the parent that records it. Staging is a sibling of |to|, so the rename stays on one
  // filesystem.
  ok = ok && SyncPath(staging) && std::rename(staging.c_str(), to.c_str()) == 0 &&
       SyncPath(Parent(to));
  if (!ok) {
    std::filesystem::remove_all(staging, error);
    ENGINE_LOG(ERROR) << "website data not moved: copy failed";
    return false;
  }
  // Only the names listed before copying are removed. A crash before the unlink leaves the marker,
  // and the next call repeats this removal.
  RemoveEntries(from, names);
  unlink((to + "/" + kMovedMarker).c_str());
  ENGINE_LOG(INFO) << "website data moved out of the cache folder";
  return true;
}

}  // namespace jrn::engine
