// The Debian installation's update: the downloaded .deb is checked against
// the announced version and the installed package, then handed to the root
// helper installed beside the launcher, through pkexec when the updater is
// not root (the desktop's polkit agent asks for the administrator password).
#ifndef JRN_UPDATER_DEB_UPGRADE_H_
#define JRN_UPDATER_DEB_UPGRADE_H_

#include <string>

namespace jrn::updater {

struct DebFields {
  std::string package;
  std::string version;
  std::string architecture;
};

// The control fields of |deb| through "dpkg-deb -f". False (and |error|)
// for a file dpkg-deb cannot read, a missing field, or a value with
// characters Debian does not allow in it.
bool ReadDebFields(const std::string& deb, DebFields* out, std::string* error);

// The version without its epoch ("N:") and Debian revision ("-N").
std::string UpstreamVersion(const std::string& debian_version);

// The checks of CheckDebUpgrade against given facts of this system:
// |installed_version| (empty: the package is not installed) and the
// |architecture| dpkg installs for.
bool CheckDebUpgradeAgainst(const DebFields& deb, const std::string& announced_version,
                            const std::string& installed_version,
                            const std::string& architecture, std::string* error);

// |deb| is package dovuvuzi for this system's architecture, its upstream
// version is |announced_version| and it is newer than the installed one.
bool CheckDebUpgrade(const DebFields& deb, const std::string& announced_version,
                     std::string* error);

// The installed version of dovuvuzi ("" when it is not installed), and the
// architecture of dpkg ("" when it cannot be asked).
std::string InstalledDebVersion();
std::string DpkgArchitecture();

// Installs |deb| through the root helper (kUpdateHelperPath): directly when
// this process is root, otherwise through /usr/bin/pkexec. A refused or
// dismissed password prompt gives "the upgrade was not authorised".
bool InstallDeb(const std::string& deb, std::string* error);

// The same with another helper (tests).
bool InstallDebThrough(const std::string& helper, const std::string& deb, std::string* error);

// Where the package installs the root helper.
extern const char kUpdateHelperPath[];

}  // namespace jrn::updater

#endif  // JRN_UPDATER_DEB_UPGRADE_H_
