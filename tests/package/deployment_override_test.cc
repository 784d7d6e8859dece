// The deployment file of an installed launcher: the one in its install
// folder, replaced whole by a system-wide file under the first
// $XDG_CONFIG_DIRS entry.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Common/Utils/Deployment.h"
#include "Common/Utils/Utils.h"
#include "base/string_conversions.h"
#include "tests/support/temp_dir.h"

namespace {

std::string U8(const StringW& text) { return jrn::base::WideToUtf8(text).str(); }

class DeploymentOverrideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* saved = std::getenv("XDG_CONFIG_DIRS");
    had_dirs_ = saved != nullptr;
    if (saved) saved_dirs_ = saved;
    dir_.Write("install/Config/deployment.ini",
               "[web]\nclient_url=https://installed.example/\nproduct_display_name=Installed\n");
    OverrideExecutablePathForTesting(jrn::base::Utf8ToWide(dir_.File("install/DovuVuzi")));
  }
  void TearDown() override {
    if (had_dirs_) setenv("XDG_CONFIG_DIRS", saved_dirs_.c_str(), 1);
    else unsetenv("XDG_CONFIG_DIRS");
  }

  std::string Installed() const { return dir_.File("install/Config/deployment.ini"); }
  std::string System() const { return dir_.File("etc/xdg/DovuVuzi/deployment.ini"); }

  jrn::test::TempDir dir_;
  bool had_dirs_ = false;
  std::string saved_dirs_;
};

TEST_F(DeploymentOverrideTest, SystemFileSitsUnderTheFirstConfigDirsEntry) {
  struct Case {
    std::string dirs;  // "<tmp>" stands for the temp folder; "-" unset
    std::string expected;
  };
  const std::string tmp = dir_.path();
  const Case cases[] = {
      {"-", "/etc/xdg/DovuVuzi/deployment.ini"},
      {"", "/etc/xdg/DovuVuzi/deployment.ini"},
      {"relative/dir:/other", "/etc/xdg/DovuVuzi/deployment.ini"},
      {tmp + "/etc/xdg", System()},
      {tmp + "/etc/xdg/", System()},
      {tmp + "/etc/xdg:/etc/xdg", System()},
      {":" + tmp + "/etc/xdg", "/etc/xdg/DovuVuzi/deployment.ini"},
  };
  for (const Case& c : cases) {
    if (c.dirs == "-") unsetenv("XDG_CONFIG_DIRS");
    else setenv("XDG_CONFIG_DIRS", c.dirs.c_str(), 1);
    EXPECT_EQ(U8(SystemDeploymentFilePath()), c.expected) << "XDG_CONFIG_DIRS=" << c.dirs;
  }
}

TEST_F(DeploymentOverrideTest, InstalledFileWithoutASystemWideOne) {
  setenv("XDG_CONFIG_DIRS", dir_.File("etc/xdg").c_str(), 1);
  EXPECT_EQ(U8(DeploymentFilePath()), Installed());
}

TEST_F(DeploymentOverrideTest, SystemWideFileReplacesTheInstalledOneWhole) {
  setenv("XDG_CONFIG_DIRS", dir_.File("etc/xdg").c_str(), 1);
  dir_.Write("etc/xdg/DovuVuzi/deployment.ini",
             "[web]\nclient_url=https://site.example/\n[tls]\nca_file=site-ca.pem\n");
  ASSERT_EQ(U8(DeploymentFilePath()), System());
  Deployment loaded;
  ASSERT_TRUE(LoadDeploymentFile(DeploymentFilePath(), &loaded));
  EXPECT_EQ(loaded.web_client_url.str(), "https://site.example/");
  // Whole replacement: nothing of the installed file leaks through.
  EXPECT_TRUE(loaded.product_display_name.IsEmpty());
  // A relative CA file is found beside the file that names it.
  EXPECT_EQ(loaded.ca_file.str(), dir_.File("etc/xdg/DovuVuzi/site-ca.pem"));
}

TEST_F(DeploymentOverrideTest, UnusableSystemWideEntriesLeaveTheInstalledFile) {
  setenv("XDG_CONFIG_DIRS", dir_.File("etc/xdg").c_str(), 1);
  // A folder where the file should be.
  std::filesystem::create_directories(System());
  EXPECT_EQ(U8(DeploymentFilePath()), Installed());
  std::filesystem::remove(System());
  // A file the user cannot read (root reads everything: skip that row).
  dir_.Write("etc/xdg/DovuVuzi/deployment.ini", "[web]\nclient_url=https://x/\n");
  chmod(System().c_str(), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(U8(DeploymentFilePath()), Installed());
  }
  chmod(System().c_str(), 0644);
  EXPECT_EQ(U8(DeploymentFilePath()), System());
}

}  // namespace

namespace {

// The updater beside the launcher reads the launcher's system-wide file,
// not one named after itself.
TEST_F(DeploymentOverrideTest, AProgramBesideTheLauncherUsesTheLaunchersSystemFile) {
  setenv("XDG_CONFIG_DIRS", dir_.File("etc/xdg").c_str(), 1);
  OverrideExecutablePathForTesting(jrn::base::Utf8ToWide(dir_.File("install/Update")));
  EXPECT_EQ(U8(SystemDeploymentFilePath()), dir_.File("etc/xdg/Update/deployment.ini"));
  UseDeploymentOfProgram(u"DovuVuzi");
  EXPECT_EQ(U8(SystemDeploymentFilePath()), System());
  UseDeploymentOfProgram(u"");
  OverrideExecutablePathForTesting(jrn::base::Utf8ToWide(dir_.File("install/DovuVuzi")));
}

}  // namespace
