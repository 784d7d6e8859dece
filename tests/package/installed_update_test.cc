// The updater's installation step against the installed package
// (scripts/package-test.sh installs the .deb first; skipped without it
// unless JRN_REQUIRE_PACKAGE=1): the package's own folder is a .deb
// installation, its polkit action names its root helper, and the helper
// upgrades dovuvuzi from this build to the next.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Updater/deb_upgrade.h"
#include "Updater/installation_kind.h"
#include "platform/os/process_spawn.h"
#include "tests/support/temp_dir.h"

namespace {

using jrn::test::TempDir;

// These paths and the version come from string macros defined outside this file; kVersion is this
// build's version, which the next package extends.
constexpr char kProgramDir[] = JRN_INSTALLED_PROGRAM_DIR;
constexpr char kPolicy[] = JRN_INSTALLED_UPDATE_POLICY;
constexpr char kHelper[] = JRN_INSTALLED_UPDATE_HELPER;
constexpr char kBuildDir[] = JRN_BUILD_DIR;
constexpr char kVersion[] = JRN_PROJECT_VERSION;

// Returns -1 both when RunAndCapture cannot run or capture the tool and when code stays unset; on
// that early return |out| is left untouched, so callers that ignore the code read an empty string.
int RunTool(const std::vector<std::string>& argv, std::string* out = nullptr) {
  std::string captured;
  int code = -1;
  if (!jrn::platform::RunAndCapture(argv, 1 << 20, 600000, &captured, &code)) return -1;
  if (out) *out = captured;
  return code;
}

// The format prints only dpkg's status word, so a package that was removed but not purged
// ("config-files") or is unknown (non-zero exit) both count as not installed.
bool PackageInstalled() {
  std::string status;
  return RunTool({"/usr/bin/dpkg-query", "-W", "-f", "${db:Status-Status}", "dovuvuzi"}, &status) ==
             0 &&
         status == "installed";
}

class InstalledUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* required = getenv("JRN_REQUIRE_PACKAGE");
    if (!PackageInstalled()) {
      // FAIL() returns from SetUp, so with JRN_REQUIRE_PACKAGE=1 the case fails rather than
      // reaching the skip.
      if (required && std::string(required) == "1") FAIL() << "dovuvuzi is not installed";
      GTEST_SKIP() << "dovuvuzi is not installed (scripts/package-test.sh)";
    }
  }

  // The .deb scripts/package-test.sh built and installed.
  static std::string BuiltDeb() {
    std::string out;
    // find prints one match per line and only the first is kept; with no match, or if find fails,
    // out is empty and substr(0, npos) yields "".
    RunTool({"/usr/bin/find", kBuildDir, "-maxdepth", "1", "-name", "dovuvuzi_*.deb"}, &out);
    return out.substr(0, out.find('\n'));
  }
};

TEST_F(InstalledUpdateTest, PackageFolderIsADebInstallation) {
  std::string detail;
  // detail says how the folder was classified and is printed only when the kind differs.
  EXPECT_EQ(jrn::updater::InstallKind::kDebPackage,
            jrn::updater::DetectInstallation(kProgramDir, &detail))
      << detail;
}

TEST_F(InstalledUpdateTest, PolicyIsValidAndNamesTheInstalledHelper) {
  EXPECT_STREQ(jrn::updater::kUpdateHelperPath, kHelper);
  struct stat st{};
  ASSERT_EQ(0, stat(kHelper, &st));
  // The helper must belong to root, and masking with 07777 keeps the setuid, setgid and sticky
  // bits, so any of them fails the 0755 check.
  EXPECT_EQ(0u, st.st_uid);
  EXPECT_EQ(0755u, st.st_mode & 07777);
  const std::string dtd = "/usr/share/polkit-1/policyconfig-1.dtd";
  // The polkit DTD is used when it is readable; otherwise only well-formedness is checked.
  if (access(dtd.c_str(), R_OK) == 0) {
    EXPECT_EQ(0, RunTool({"/usr/bin/xmllint", "--noout", "--dtdvalid", dtd, kPolicy}));
  } else {
    EXPECT_EQ(0, RunTool({"/usr/bin/xmllint", "--noout", kPolicy}));
  }
  std::string path;
  ASSERT_EQ(0, RunTool({"/usr/bin/xmllint", "--xpath",
                    "string(//action[@id='" JRN_APP_ID ".update']/annotate"
                    "[@key='org.freedesktop.policykit.exec.path'])",
                    kPolicy},
                   &path));
  while (!path.empty() && path.back() == '\n') path.pop_back();
  EXPECT_EQ(kHelper, path);
}

TEST_F(InstalledUpdateTest, HelperUpgradesToTheNextBuildAndRefusesOlder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::string deb = BuiltDeb();
  ASSERT_FALSE(deb.empty()) << "no dovuvuzi_*.deb in " << kBuildDir;
  TempDir tmp;
  const std::string next_version = std::string(kVersion) + ".1";
  const std::string next = tmp.File("next.deb");
  const std::string tools = JRN_UPDATE_PACKAGE_TOOLS;
  ASSERT_EQ(0, RunTool({tools + "/make-update-deb.sh", deb, next_version, next}));
  const std::string older = tmp.File("older.deb");
  ASSERT_EQ(0, RunTool({tools + "/make-update-deb.sh", deb, "0.0.1", older}));

  jrn::updater::DebFields fields;
  std::string error;
  ASSERT_TRUE(jrn::updater::ReadDebFields(older, &fields, &error)) << error;
  // The library's own check refuses going back to 0.0.1 before the helper is asked.
  EXPECT_FALSE(jrn::updater::CheckDebUpgrade(fields, "0.0.1", &error));
  // The helper checks again on its own.
  EXPECT_FALSE(jrn::updater::InstallDeb(older, &error));
  // InstallDeb reports the helper's non-zero exit status as this text.
  EXPECT_EQ("the update helper failed with exit code 3", error);

  ASSERT_TRUE(jrn::updater::ReadDebFields(next, &fields, &error)) << error;
  ASSERT_TRUE(jrn::updater::CheckDebUpgrade(fields, next_version, &error)) << error;
  // The install result, dpkg status and ver.ini are captured first and asserted only after the
  // built package is reinstalled, so an early ASSERT cannot leave the next build on the machine.
  const bool installed = jrn::updater::InstallDeb(next, &error);
  std::string status;
  RunTool({"/usr/bin/dpkg", "-s", "dovuvuzi"}, &status);
  std::string ver_ini;
  RunTool({"/usr/bin/cat", std::string(kProgramDir) + "/Config/ver.ini"}, &ver_ini);
  // The machine keeps this build for the tests after this one.
  EXPECT_EQ(0, RunTool({"/usr/bin/dpkg", "-i", deb}));
  ASSERT_TRUE(installed) << error;
  // The package gets Debian revision "-1" appended to its version.
  EXPECT_NE(std::string::npos, status.find("Version: " + next_version + "-1\n")) << status;
  EXPECT_NE(std::string::npos, status.find("Status: install ok installed")) << status;
  // ver.ini must hold exactly the new version and nothing else.
  EXPECT_EQ("[basic]\nver=" + next_version + "\n", ver_ini);
}

}  // namespace
