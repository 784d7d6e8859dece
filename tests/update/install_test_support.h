// Installation folders, archives and tool runs for the updater's
// installation tests.
#ifndef JRN_TESTS_UPDATE_INSTALL_TEST_SUPPORT_H_
#define JRN_TESTS_UPDATE_INSTALL_TEST_SUPPORT_H_

#include <string>
#include <vector>

namespace jrn::test {

// A launcher folder of version |version|: DovuVuzi, Update, libVornUI.so,
// engine/, Config/ (ver.ini, config.ini, deployment.ini); each program's
// content names the version.
void MakeInstallation(const std::string& dir, const std::string& version);

struct ArchiveEntry {
  enum Type { kFile, kFolder, kLink, kHardLink, kFifo } type = kFile;
  std::string name;
  std::string content;  // the target of a link
};

// A .tar.gz of |entries|, written as given (no checks).
void WriteTarGz(const std::string& path, const std::vector<ArchiveEntry>& entries);

// Runs |argv|; its exit code (-1 when it could not run), stdout in |out|.
int RunTool(const std::vector<std::string>& argv, std::string* out = nullptr);

// Folder of make-update-deb.sh and make-update-archive.sh.
std::string PackageToolsDir();

}  // namespace jrn::test

#endif  // JRN_TESTS_UPDATE_INSTALL_TEST_SUPPORT_H_
