/*
 * Resolves home and XDG folder paths. An environment variable wins when it holds an absolute path;
 * otherwise a user-dirs.dirs entry or a fixed name under the home folder is used. Values taken
 * from the environment or the file lose trailing slashes but keep a lone '/'. The desktop and
 * documents lookups reread the file on every call.
 */
#include "platform/os/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace jrn::platform {
namespace {

// XDG variables count only when they hold an absolute path.
std::string AbsoluteEnv(const char* name) {
  const char* value = getenv(name);
  if (!value || value[0] != '/') return std::string();
  std::string text(value);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// One entry of user-dirs.dirs: XDG_DESKTOP_DIR="$HOME/Desktop".
std::string UserDir(const char* key, const char* fallback) {
  const std::string home = HomeDir();
  std::ifstream file(UserConfigDir() + "/user-dirs.dirs");
  std::string line;
  const std::string prefix = std::string(key) + "=\"";
  while (std::getline(file, line)) {
    // Only lines starting with KEY=" count; the first such line either returns or breaks, so later
    // duplicates are never read.
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    size_t end = line.find('"', prefix.size());
    if (end == std::string::npos) break;
    std::string value = line.substr(prefix.size(), end - prefix.size());
    // Example: "$HOME/Desktop" with home /home/u becomes /home/u/Desktop; other variables stay
    // unexpanded, so the check below fails them.
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    if (value.empty() || value[0] != '/') break;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
  }
  // A missing file, no matching line, an unclosed quote or a relative value all end here.
  return home + "/" + fallback;
}

}  // namespace

std::string HomeDir() {
  std::string home = AbsoluteEnv("HOME");
  if (!home.empty()) return home;
  // Consulted only when $HOME is unset or relative; getpwuid may return null.
  if (const passwd* entry = getpwuid(getuid())) {
    if (entry->pw_dir && entry->pw_dir[0] == '/') return entry->pw_dir;
  }
  // Used when neither source gives an absolute path.
  return "/tmp";
}

std::string UserConfigDir() {
  std::string dir = AbsoluteEnv("XDG_CONFIG_HOME");
  return dir.empty() ? HomeDir() + "/.config" : dir;
}

std::string UserCacheDir() {
  std::string dir = AbsoluteEnv("XDG_CACHE_HOME");
  return dir.empty() ? HomeDir() + "/.cache" : dir;
}

std::string UserDataDir() {
  std::string dir = AbsoluteEnv("XDG_DATA_HOME");
  return dir.empty() ? HomeDir() + "/.local/share" : dir;
}

std::string UserDesktopDir() { return UserDir("XDG_DESKTOP_DIR", "Desktop"); }
std::string UserDocumentsDir() { return UserDir("XDG_DOCUMENTS_DIR", "Documents"); }
std::string CommonDesktopDir() { return "/usr/share/applications"; }
std::string SystemDir() { return "/usr"; }
std::string PackageInstallerPath() { return "/usr/bin/dpkg"; }

}  // namespace jrn::platform
