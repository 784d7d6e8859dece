/*
 * Finds dumps an earlier run left in the user data folder's "Data/Dumps/" and, when there is one,
 * spawns the reporter beside the executable with "--send-kept" and this executable's file name.
 * The folder is opened only as a real directory, not through a link, and only regular files count
 * as dumps.
 */
#include "Common/Utils/KeptCrashReports.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/Utils/MiniDump.h"
#include "Common/Utils/Utils.h"
#include "base/logging.h"
#include "base/string_conversions.h"
#include "platform/os/module_path.h"
#include "platform/os/process_spawn.h"

bool HasKeptCrashReports(const std::string& dumps_folder) {
  // Without its final '/', which would follow a link despite O_NOFOLLOW.
  std::string folder = dumps_folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return false;
  }
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Names of four characters or fewer are skipped, so a file named just ".dmp" does not count;
    // the suffix test is case-sensitive.
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".dmp") != 0) continue;
    struct stat st;
    // Checked relative to the open folder without following links, so a link named "x.dmp" does
    // not count.
    if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

bool StartReporterForKeptReports() {
  const std::string data = jrn::base::WideToUtf8(GetUserDataDirW()).str();
  if (data.empty() || !HasKeptCrashReports(data + "Data/Dumps/")) return false;
  const std::string exe = jrn::platform::ExecutablePath();
  const std::string dir = jrn::platform::ExecutableDir();
  // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is used as the name.
  const std::string name = exe.substr(exe.rfind('/') + 1);
  jrn::platform::PROCESS_INFORMATION info{};
  const bool started = jrn::platform::SpawnProcess(
      {dir + "/" + CMiniDump::kReporterName, "--send-kept", name}, dir, false, &info, true);
  if (started)
    LOG(INFO) << "Crash reports kept from an earlier run: reporter started";
  else
    LOG(WARNING) << "Crash reports kept from an earlier run: the reporter did not start";
  return started;
}
