// Which kind of installation a program folder is.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "Updater/installation_kind.h"
#include "tests/support/temp_dir.h"
#include "tests/update/install_test_support.h"

namespace {

using jrn::test::TempDir;
using jrn::updater::DetectInstallation;
using jrn::updater::InstallKind;

// The folder was made by this process, so it belongs to the running user. The trailing "/" checks
// that a path ending in a slash is still recognised.
TEST(InstallationKindTest, OwnFolderIsAUserFolder) {
  TempDir tmp;
  jrn::test::MakeInstallation(tmp.File("launcher"), "1.0.0.1");
  std::string detail;
  EXPECT_EQ(InstallKind::kUserFolder, DetectInstallation(tmp.File("launcher") + "/", &detail));
  EXPECT_NE(std::string::npos, detail.find("belongs to this user")) << detail;
}

// The folder holds Update but no DovuVuzi. A path that does not exist at all is unsupported as
// well, and its detail is not checked.
TEST(InstallationKindTest, FolderWithoutLauncherIsUnsupported) {
  TempDir tmp;
  tmp.Write("launcher/Update", "x");
  std::string detail;
  EXPECT_EQ(InstallKind::kUnsupported, DetectInstallation(tmp.File("launcher"), &detail));
  EXPECT_NE(std::string::npos, detail.find("no launcher")) << detail;
  EXPECT_EQ(InstallKind::kUnsupported, DetectInstallation(tmp.File("gone"), &detail));
}

// Another user's folder that no package owns: nothing this user may do.
TEST(InstallationKindTest, FolderThisUserMayNotWriteIsUnsupported) {
  // The uid and gid can only be switched as root, so the test is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  TempDir tmp;
  // Opening the temp folder to 0755 lets the other user reach the installation. The expected
  // refusal then comes from write permission and not from the folder being unreachable.
  chmod(tmp.path().c_str(), 0755);
  jrn::test::MakeInstallation(tmp.File("launcher"), "1.0.0.1");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // setgid must come before setuid, because once the uid is dropped the gid can no longer be
    // changed. Exit code 2 marks a failed switch, kept apart from 1, a wrong result.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    std::string detail;
    InstallKind kind = DetectInstallation(tmp.File("launcher"), &detail);
    // The child reports through its exit code, because gtest expectations made in a forked child
    // never reach the parent.
    _exit(kind == InstallKind::kUnsupported && detail.find("may not change") != std::string::npos
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Per these cases, an owner line counts when the package name is one entry of the comma-separated
// list before ": ", optionally with an ":arch" suffix, and the path after it matches exactly.
// Longer package names, longer paths, diversion lines, empty output and output with no path all
// count as not owned.
TEST(InstallationKindTest, DpkgSearchOutputIsParsed) {
  const std::string path = "/usr/lib/dovuvuzi/DovuVuzi";
  struct {
    const char* output;
    bool owned;
  } cases[] = {
      {"dovuvuzi: /usr/lib/dovuvuzi/DovuVuzi\n", true},
      {"dovuvuzi:amd64: /usr/lib/dovuvuzi/DovuVuzi\n", true},
      {"other, dovuvuzi: /usr/lib/dovuvuzi/DovuVuzi\n", true},
      {"dovuvuzi-extra: /usr/lib/dovuvuzi/DovuVuzi\n", false},
      {"dovuvuzi: /usr/lib/dovuvuzi/DovuVuzi.old\n", false},
      {"diversion by dovuvuzi from: /usr/lib/dovuvuzi/DovuVuzi\n", false},
      {"", false},
      {"dovuvuzi", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.owned, jrn::updater::DpkgSearchNamesOwner(c.output, path, "dovuvuzi")) << c.output;
}

}  // namespace
