/*
 * Swaps an unpacked installation folder into the program folder's place and back, and recovers a
 * switch that was cut off partway. Where renameat2 supports RENAME_EXCHANGE, the two folders trade
 * names in one step. Otherwise the current folder is first renamed to "<dir>.old" (or
 * "<dir>.failed" when switching back), and then the other folder takes its name; if that second
 * rename fails, the first is undone. RecoverInterruptedSwitch relies on these names to find a
 * complete installation after a kill. The two atomics let tests force the two-step path and stop
 * after a chosen number of steps.
 */
#include "Updater/folder_switch.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Updater/folder_unpack.h"

namespace jrn::updater {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> g_force_two_step{false};
// -1 never equals a step count, so no switch is interrupted unless a test sets this value.
std::atomic<int> g_interrupt_after{-1};

// "/opt/app/" becomes "/opt/app", so the ".old" suffix lands on the folder's own name; "/" stays
// as it is.
std::string TrimSlashes(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string OldName(const std::string& dir) { return dir + ".old"; }
std::string FailedName(const std::string& dir) { return dir + ".failed"; }

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status is used so that a dangling link still counts as existing.
  return fs::exists(fs::symlink_status(path, ec));
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);  // never follows links
}

// Counts a switch's renames so a test can stop it as a kill would.
class Steps {
 public:
  // Counts from 1; when g_interrupt_after is 2, the second call returns true.
  bool Interrupted() { return ++done_ == g_interrupt_after.load(); }

 private:
  int done_ = 0;
};

// 1 exchanged, 0 refused by the file system, -1 other failure.
int Exchange(const std::string& a, const std::string& b) {
  if (g_force_two_step.load()) return 0;
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return 1;
  // EINVAL and ENOSYS are taken to mean the exchange is not supported, which sends the caller to
  // the two-rename path; any other errno is a failure.
  return errno == EINVAL || errno == ENOSYS ? 0 : -1;
}

bool RenameOrSay(const std::string& from, const std::string& to, std::string* error) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  *error = "cannot rename " + from + " to " + to + ": " + strerror(errno);
  return false;
}

const char kInterrupted[] = "interrupted";

}  // namespace

bool SwitchIn(const std::string& program_dir, const std::string& new_dir, std::string* old_dir,
              std::string* error) {
  const std::string dir = TrimSlashes(program_dir);
  const std::string old = OldName(dir);
  if (!IsCompleteInstallation(new_dir)) {
    *error = new_dir + " is not a complete installation";
    return false;
  }
  // A leftover ".old" is removed first, because renaming onto an existing non-empty folder fails.
  RemoveTree(old);
  if (Exists(old)) {
    *error = "cannot remove the earlier " + old;
    return false;
  }
  Steps steps;
  switch (Exchange(new_dir, dir)) {
    case 1:
      if (steps.Interrupted()) return *error = kInterrupted, false;
      // The old tree now has the unpacked folder's name.
      if (!RenameOrSay(new_dir, old, error)) return false;
      break;
    case 0:
      // Between these two renames the program folder does not exist, which is the state
      // RecoverInterruptedSwitch looks for.
      if (!RenameOrSay(dir, old, error)) return false;
      if (steps.Interrupted()) return *error = kInterrupted, false;
      if (!RenameOrSay(new_dir, dir, error)) {
        std::string ignored;
        // Renames the old tree back to the program name; its own failure is dropped, so the first
        // error is the one reported.
        RenameOrSay(old, dir, &ignored);
        return false;
      }
      break;
    default:
      *error = "cannot exchange " + new_dir + " and " + dir + ": " + strerror(errno);
      return false;
  }
  // On success, |old_dir| names the previous version, which SwitchBack or DropOld takes
  // afterwards.
  if (steps.Interrupted()) return *error = kInterrupted, false;
  *old_dir = old;
  return true;
}

bool SwitchBack(const std::string& program_dir, const std::string& old_dir,
                std::string* error) {
  const std::string dir = TrimSlashes(program_dir);
  if (!IsCompleteInstallation(old_dir)) {
    *error = old_dir + " is not a complete installation";
    return false;
  }
  Steps steps;
  switch (Exchange(old_dir, dir)) {
    case 1:
      if (steps.Interrupted()) return *error = kInterrupted, false;
      RemoveTree(old_dir);  // now the version that failed
      return true;
    case 0: {
      // The current tree becomes "<dir>.failed", so RecoverInterruptedSwitch can still restore it
      // when no other complete folder exists.
      const std::string failed = FailedName(dir);
      RemoveTree(failed);
      if (!RenameOrSay(dir, failed, error)) return false;
      if (steps.Interrupted()) return *error = kInterrupted, false;
      if (!RenameOrSay(old_dir, dir, error)) {
        std::string ignored;
        RenameOrSay(failed, dir, &ignored);
        return false;
      }
      if (steps.Interrupted()) return *error = kInterrupted, false;
      RemoveTree(failed);
      return true;
    }
    default:
      *error = "cannot exchange " + old_dir + " and " + dir + ": " + strerror(errno);
      return false;
  }
}

void DropOld(const std::string& old_dir) { RemoveTree(old_dir); }

bool RecoverInterruptedSwitch(const std::string& program_dir, std::string* detail) {
  const std::string dir = TrimSlashes(program_dir);
  auto say = [&](const std::string& text) {
    if (detail) *detail = text;
  };
  // A complete program folder means no rename was cut off.
  if (IsCompleteInstallation(dir)) {
    // What a killed SwitchBack had still to remove.
    if (Exists(FailedName(dir))) RemoveTree(FailedName(dir));
    say("nothing to recover");
    return true;
  }
  if (Exists(dir)) {
    say(dir + " is not a complete installation, and is left as it is");
    return false;
  }
  // Killed between the two renames: the version that ran comes back.
  std::vector<std::string> candidates = {OldName(dir), FailedName(dir)};
  // Besides ".old" and ".failed", every sibling named "<name>.new-*" is tried, in listing order,
  // after those two.
  const fs::path parent = fs::path(dir).parent_path();
  const std::string prefix = fs::path(dir).filename().string() + ".new-";
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(prefix, 0) == 0)
      candidates.push_back(it->path().string());
  }
  // The first complete candidate wins, in the order ".old", ".failed", then the unpacked folders.
  for (const std::string& candidate : candidates) {
    if (!IsCompleteInstallation(candidate)) continue;
    std::string error;
    if (!RenameOrSay(candidate, dir, &error)) {
      say(error);
      return false;
    }
    // When ".failed" itself was restored, it is now the program folder and must stay.
    if (candidate != FailedName(dir)) RemoveTree(FailedName(dir));
    say("put " + candidate + " back as " + dir);
    return true;
  }
  say("no complete installation was found beside " + dir);
  return false;
}

void ForceTwoStepSwitchForTesting(bool force) { g_force_two_step = force; }
void InterruptSwitchAfterForTesting(int steps) { g_interrupt_after = steps; }

}  // namespace jrn::updater
