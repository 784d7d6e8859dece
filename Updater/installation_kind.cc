/*
 * Decides from the real path of the program folder how this installation is to be updated. A
 * launcher file must be present. A folder whose launcher dpkg-query names as a file of the Debian
 * package is updated through the package manager. Otherwise, a folder that this user may change,
 * together with its parent, is switched as a whole; anything else is unsupported, with the reason
 * given in |detail|.
 */
#include "Updater/installation_kind.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/os/process_spawn.h"

namespace jrn::updater {
namespace {

// Called by absolute path, so the search path does not choose the program.
constexpr char kDpkgQuery[] = "/usr/bin/dpkg-query";
constexpr size_t kMaxQueryOutput = 64 * 1024;
constexpr int kQueryTimeoutMs = 30000;

// |detail| is optional; each outcome of DetectInstallation writes its reason through here.
void Say(std::string* detail, const std::string& text) {
  if (detail) *detail = text;
}

// Resolves links and relative parts; returns "" when the path cannot be resolved.
std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return {};
  return buf;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool OwnedByPackage(const std::string& exe) {
  // dpkg-query reads glob characters as a pattern, which could match
  // another package's file.
  if (exe.find_first_of("*?[]\\\n") != std::string::npos) return false;
  std::string out;
  int code = -1;
  // A failed start, a timeout or a non-zero exit all count as not owned.
  if (!platform::RunAndCapture({kDpkgQuery, "-S", exe}, kMaxQueryOutput, kQueryTimeoutMs, &out,
                               &code) ||
      code != 0)
    return false;
  return DpkgSearchNamesOwner(out, exe, kDebPackageName);
}

bool MayWrite(const std::string& dir) {
  // Checks write and search permission for the effective user; DetectInstallation checks both the
  // folder and its parent.
  return faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

bool DpkgSearchNamesOwner(const std::string& output, const std::string& path,
                          const std::string& package) {
  // Walks the output one line at a time; the last line may lack its newline.
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string_view line(output.data() + start, end - start);
    start = end + 1;
    // "diversion by" and similar lines name no owner.
    const std::string suffix = ": " + path;
    // Only a line that ends in exactly ": <path>" and has text before it names owners. Example:
    // "a, b:amd64: /opt/p/x" with |path| "/opt/p/x" gives "a" and "b:amd64", and "b" matches
    // |package| "b".
    if (line.size() <= suffix.size() || line.substr(line.size() - suffix.size()) != suffix)
      continue;
    std::string_view names = line.substr(0, line.size() - suffix.size());
    while (!names.empty()) {
      size_t comma = names.find(',');
      std::string_view name = Trim(names.substr(0, comma));
      names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
      if (size_t colon = name.find(':'); colon != std::string_view::npos)
        name = name.substr(0, colon);  // multi-arch qualifier
      if (name == package) return true;
    }
  }
  return false;
}

InstallKind DetectInstallation(const std::string& program_dir, std::string* detail) {
  // The real path is used, so a link to the folder is judged by its target; "/" is refused.
  const std::string dir = RealPath(program_dir);
  if (dir.empty() || dir == "/") {
    Say(detail, "the program folder " + program_dir + " cannot be found");
    return InstallKind::kUnsupported;
  }
  const std::string exe = dir + "/DovuVuzi";
  struct stat st{};
  // Uses lstat, so a link in the launcher's place does not count.
  if (lstat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Say(detail, "there is no launcher DovuVuzi in " + dir);
    return InstallKind::kUnsupported;
  }
  // The package check runs only when dpkg-query is executable. It comes before the write check, so
  // a package folder that the user can write still goes through the package manager.
  if (access(kDpkgQuery, X_OK) == 0 && OwnedByPackage(exe)) {
    Say(detail, dir + " is the Debian package " + std::string(kDebPackageName) +
                    "; the update goes through the package manager");
    return InstallKind::kDebPackage;
  }
  // The parent of "/opt/app" is "/opt"; for "/app" the prefix is empty, so "/" is used.
  const std::string parent = dir.substr(0, dir.rfind('/')).empty()
                                 ? std::string("/")
                                 : dir.substr(0, dir.rfind('/'));
  if (MayWrite(dir) && MayWrite(parent)) {
    Say(detail, dir + " belongs to this user; the update replaces the whole folder");
    return InstallKind::kUserFolder;
  }
  Say(detail, dir + " was not installed by the package manager and this user may not "
                    "change it or its parent folder " + parent +
                    "; install the new version the way this one was installed");
  return InstallKind::kUnsupported;
}

}  // namespace jrn::updater
