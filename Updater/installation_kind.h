// Which way this installation was made, and so how an update is installed:
// through the package manager (the Debian package, program folder owned by
// root) or by switching the whole folder (a folder the user owns).
#ifndef JRN_UPDATER_INSTALLATION_KIND_H_
#define JRN_UPDATER_INSTALLATION_KIND_H_

#include <string>

namespace jrn::updater {

enum class InstallKind { kDebPackage, kUserFolder, kUnsupported };

// The package whose files the Debian installation is.
inline constexpr char kDebPackageName[] = "dovuvuzi";

// |program_dir| is the folder of the running updater (the launcher
// "DovuVuzi" beside it). |detail| says why, in plain words, whatever the
// answer (optional).
InstallKind DetectInstallation(const std::string& program_dir, std::string* detail);

// The packages dpkg names for a path in "dpkg-query -S" output
// ("pkg1, pkg2:amd64: /path" lines); true when |package| owns |path|.
bool DpkgSearchNamesOwner(const std::string& output, const std::string& path,
                          const std::string& package);

}  // namespace jrn::updater

#endif  // JRN_UPDATER_INSTALLATION_KIND_H_
