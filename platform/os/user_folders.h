// The user's and the system's folders, the Linux forms of the shell's
// special folders (XDG base and user directories). No trailing '/'.
#ifndef JRN_PLATFORM_OS_USER_FOLDERS_H_
#define JRN_PLATFORM_OS_USER_FOLDERS_H_

#include <string>

namespace jrn::platform {

std::string HomeDir();         // $HOME, else the password database
std::string UserConfigDir();   // $XDG_CONFIG_HOME, default ~/.config
std::string UserCacheDir();    // $XDG_CACHE_HOME, default ~/.cache
std::string UserDataDir();     // $XDG_DATA_HOME, default ~/.local/share
// XDG_DESKTOP_DIR / XDG_DOCUMENTS_DIR of user-dirs.dirs; ~/Desktop and
// ~/Documents when not configured.
std::string UserDesktopDir();
std::string UserDocumentsDir();
// Launchers installed for every user.
std::string CommonDesktopDir();  // /usr/share/applications
std::string SystemDir();         // /usr
std::string PackageInstallerPath();  // /usr/bin/dpkg

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_USER_FOLDERS_H_
