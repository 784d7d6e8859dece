/*
 * Checks and installs a downloaded Debian package. ReadDebFields takes Package, Version and
 * Architecture from dpkg-deb's output and checks their characters. CheckDebUpgrade then compares
 * them with the announced version and with what dpkg-query and dpkg report for this system.
 * InstallDeb runs the root helper on the package, through pkexec when the effective user is not
 * root. Every external tool runs by absolute path, with an output limit and a time-out, and its
 * exit code decides the result.
 */
#include "Updater/deb_upgrade.h"

#include <unistd.h>

#include <string_view>
#include <vector>

#include "Updater/installation_kind.h"
#include "platform/os/process_spawn.h"

#ifndef JRN_UPDATE_HELPER
// The build can override this path by defining JRN_UPDATE_HELPER; otherwise this default is used.
#define JRN_UPDATE_HELPER "/usr/lib/dovuvuzi/dovuvuzi-install-update"
#endif

namespace jrn::updater {

// InstallDeb passes this path to InstallDebThrough.
const char kUpdateHelperPath[] = JRN_UPDATE_HELPER;

namespace {

// The tools are named by absolute path, so the PATH environment variable plays no part in which
// binary runs.
constexpr char kDpkg[] = "/usr/bin/dpkg";
constexpr char kDpkgDeb[] = "/usr/bin/dpkg-deb";
constexpr char kDpkgQuery[] = "/usr/bin/dpkg-query";
constexpr char kPkexec[] = "/usr/bin/pkexec";
// This is the output limit passed to RunAndCapture for every tool run here.
constexpr size_t kMaxFieldsOutput = 16 * 1024;
// AllOf and IsVersionText refuse longer values outright; they do not truncate them.
constexpr size_t kMaxFieldLength = 256;
// Each short dpkg query gets at most one minute.
constexpr int kToolTimeoutMs = 60000;
// apt-get may download dependencies and wait for dpkg's lock.
constexpr int kInstallTimeoutMs = 30 * 60 * 1000;

// Exit codes of pkexec when the user dismissed or failed the prompt.
constexpr int kPkexecNotAuthorised = 126;
constexpr int kPkexecNoAuthority = 127;

// True for 1 to 256 characters made of lowercase letters, digits and |allowed_punctuation|.
// Uppercase is refused, so "amd64" passes while "AMD64" fails, and "linux-amd64" passes only when
// '-' is allowed.
bool AllOf(std::string_view value, std::string_view allowed_punctuation) {
  if (value.empty() || value.size() > kMaxFieldLength) return false;
  for (char c : value) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              allowed_punctuation.find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Accepts version text that starts with a digit and goes on with letters of either case, digits
// and ".+~:-". For example, "1:2.0~rc1-3" passes, while "v2.0" fails at its first character.
bool IsVersionText(std::string_view v) {
  if (v.empty() || v.size() > kMaxFieldLength || v.front() < '0' || v.front() > '9') return false;
  for (char c : v) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view(".+~:-").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// A tool's one-line answer, or false.
bool AskTool(const std::vector<std::string>& argv, std::string* answer) {
  // Only a run that succeeds with exit code 0 gives an answer; a failed spawn or a nonzero code
  // gives false.
  int code = -1;
  if (!platform::RunAndCapture(argv, kMaxFieldsOutput, kToolTimeoutMs, answer, &code) ||
      code != 0)
    return false;
  // Only trailing line ends are stripped, so "amd64\n" becomes "amd64"; inner spaces stay, and the
  // callers' checks refuse them.
  while (!answer->empty() && (answer->back() == '\n' || answer->back() == '\r'))
    answer->pop_back();
  return true;
}

// "dpkg --compare-versions a gt b": exit 0 when true, 1 when false.
bool VersionNewer(const std::string& a, const std::string& b, bool* newer) {
  std::string out;
  int code = -1;
  // dpkg answers through its exit code alone. Any other code, or a run that fails, is reported as
  // a failed comparison rather than as "not newer".
  if (!platform::RunAndCapture({kDpkg, "--compare-versions", a, "gt", b}, kMaxFieldsOutput,
                               kToolTimeoutMs, &out, &code) ||
      (code != 0 && code != 1))
    return false;
  *newer = code == 0;
  return true;
}

}  // namespace

bool ReadDebFields(const std::string& deb, DebFields* out, std::string* error) {
  *out = {};
  // A relative name starting with '-' would read as an option.
  const std::string path = deb.empty() || deb[0] == '/' ? deb : "./" + deb;
  std::string text;
  int code = -1;
  // The three fields are asked for by name, and dpkg-deb prints each as a "Name: value" line.
  if (!platform::RunAndCapture({kDpkgDeb, "-f", path, "Package", "Version", "Architecture"},
                               kMaxFieldsOutput, kToolTimeoutMs, &text, &code)) {
    *error = "dpkg-deb could not read " + deb;
    return false;
  }
  if (code != 0) {
    *error = deb + " is not a readable Debian package";
    return false;
  }
  // These are parallel tables: fields[i] receives the value of the line whose name equals
  // names[i].
  std::string* fields[] = {&out->package, &out->version, &out->architecture};
  const char* names[] = {"Package", "Version", "Architecture"};
  size_t start = 0;
  // The text is split at newlines; a last line without '\n' is still read, because end falls back
  // to text.size().
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    // Continuation lines belong to a field that should have none.
    if (line.empty() || line[0] == ' ' || line[0] == '\t') {
      *error = deb + " has a control field on several lines";
      return false;
    }
    // Lines without a colon are skipped. Name matching is exact and case-sensitive, so a
    // "package:" line leaves Package empty, and the check below then fails.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    // Only spaces at the front of the value are dropped, so "Version:  1.2" yields "1.2".
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    for (int i = 0; i < 3; ++i) {
      if (name == names[i]) {
        // A second line with the same name fails, rather than letting the later value win.
        if (!fields[i]->empty()) {
          *error = deb + " names its " + names[i] + " twice";
          return false;
        }
        fields[i]->assign(value);
      }
    }
  }
  // AllOf refuses an empty value, so this is also where a missing field is reported.
  if (!AllOf(out->package, "+-.")) {
    *error = deb + " has no valid Package field";
    return false;
  }
  if (!IsVersionText(out->version)) {
    *error = deb + " has no valid Version field";
    return false;
  }
  if (!AllOf(out->architecture, "-")) {
    *error = deb + " has no valid Architecture field";
    return false;
  }
  return true;
}

// Strips everything up to the first ':' and everything from the last '-'. For example, "2:1.4.0-3"
// gives "1.4.0", "1.4.0" stays as it is, and "1.4-beta-2" gives "1.4-beta".
std::string UpstreamVersion(const std::string& debian_version) {
  std::string v = debian_version;
  if (size_t colon = v.find(':'); colon != std::string::npos) v.erase(0, colon + 1);
  if (size_t dash = v.rfind('-'); dash != std::string::npos) v.erase(dash);
  return v;
}

// The checks run in a fixed order, and the first one that fails sets |error|.
bool CheckDebUpgradeAgainst(const DebFields& deb, const std::string& announced_version,
                            const std::string& installed_version,
                            const std::string& architecture, std::string* error) {
  if (deb.package != kDebPackageName) {
    *error = "the downloaded package is \"" + deb.package + "\", not " + kDebPackageName;
    return false;
  }
  // An empty architecture means dpkg could not be asked; it is refused before the comparison, so
  // an empty value can never count as a match.
  if (architecture.empty()) {
    *error = "dpkg's architecture could not be found";
    return false;
  }
  if (deb.architecture != architecture) {
    *error = "the downloaded package is built for " + deb.architecture + ", this system is " +
             architecture;
    return false;
  }
  // Only the upstream part is compared, so an announced "1.4.0" matches a package version of
  // "1:1.4.0-2".
  if (UpstreamVersion(deb.version) != announced_version) {
    *error = "the downloaded package is version " + deb.version + ", the update service announced " +
             announced_version;
    return false;
  }
  // This path only upgrades an installed package; it never makes a first install.
  if (installed_version.empty()) {
    *error = std::string(kDebPackageName) + " is not installed through the package manager";
    return false;
  }
  bool newer = false;
  // dpkg's own ordering decides, so "1.4.0~rc1" counts as older than "1.4.0".
  if (!VersionNewer(deb.version, installed_version, &newer)) {
    *error = "dpkg could not compare " + deb.version + " with " + installed_version;
    return false;
  }
  // "gt" is strict, so a package equal to the installed version is refused as well.
  if (!newer) {
    *error = "the downloaded package " + deb.version + " is not newer than the installed " +
             installed_version;
    return false;
  }
  return true;
}

// Two separate queries are made. The status must be exactly "installed", and any other state gives
// "". The version must then pass IsVersionText.
std::string InstalledDebVersion() {
  std::string status;
  if (!AskTool({kDpkgQuery, "-W", "-f", "${db:Status-Status}", kDebPackageName}, &status) ||
      status != "installed")
    return {};
  std::string version;
  if (!AskTool({kDpkgQuery, "-W", "-f", "${Version}", kDebPackageName}, &version) ||
      !IsVersionText(version))
    return {};
  return version;
}

std::string DpkgArchitecture() {
  std::string arch;
  if (!AskTool({kDpkg, "--print-architecture"}, &arch) || !AllOf(arch, "-")) return {};
  return arch;
}

// The system facts are fetched fresh on each call, and the decision is left to
// CheckDebUpgradeAgainst.
bool CheckDebUpgrade(const DebFields& deb, const std::string& announced_version,
                     std::string* error) {
  return CheckDebUpgradeAgainst(deb, announced_version, InstalledDebVersion(),
                                DpkgArchitecture(), error);
}

bool InstallDebThrough(const std::string& helper, const std::string& deb, std::string* error) {
  // Only absolute paths are accepted, so the path handed to pkexec and the helper cannot start
  // with '-' and does not depend on a working directory.
  if (deb.empty() || deb[0] != '/') {
    *error = "the package path must be absolute: " + deb;
    return false;
  }
  // The effective user id decides: as root the helper runs directly; otherwise argv becomes
  // "pkexec helper deb".
  const bool root = geteuid() == 0;
  std::vector<std::string> argv;
  if (!root) argv.push_back(kPkexec);
  argv.push_back(helper);
  argv.push_back(deb);
  platform::PROCESS_INFORMATION info;
  if (!platform::SpawnProcess(argv, "/", false, &info)) {
    *error = root ? "the update helper " + helper + " cannot be started"
                  : std::string("pkexec cannot be started; install the package pkexec");
    return false;
  }
  // Waits up to 30 minutes; a negative result is reported as the helper not finishing.
  int code = platform::WaitForChild(info.dwProcessId, kInstallTimeoutMs);
  if (code == 0) return true;
  // Codes 126 and 127 count as a refused prompt only when pkexec was in the chain; as root, the
  // same codes are reported as helper exit codes.
  if (!root && (code == kPkexecNotAuthorised || code == kPkexecNoAuthority)) {
    *error = "the upgrade was not authorised";
    return false;
  }
  *error = code < 0 ? "the update helper did not finish"
                    : "the update helper failed with exit code " + std::to_string(code);
  return false;
}

bool InstallDeb(const std::string& deb, std::string* error) {
  return InstallDebThrough(kUpdateHelperPath, deb, error);
}

}  // namespace jrn::updater
