// Where user data goes: beside a writable executable's folder, else the
// per-user XDG folders (an installed package's folder is root's).
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Common/Utils/MiniDump.h"
#include "Common/Utils/Utils.h"
#include "Launcher/Logic/AppSettings.h"
#include "base/ini.h"
#include "base/string_conversions.h"
#include "base/user_data_dir.h"
#include "tests/settings/install_fixture.h"
#include "tests/support/temp_dir.h"

namespace jrn::test {
namespace {

namespace fs = std::filesystem;

// UTF-8 copy of a wide settings string, for comparing with std::string paths.
std::string Utf8(const StringW& text) { return base::WideToUtf8(text).str(); }

// A writable folder is used as given, with a trailing slash added ("/opt/app" becomes
// "/opt/app/"); otherwise DovuVuzi/ is appended to the state home with one separator, so
// "/x/state/" gives "/x/state/DovuVuzi/".
TEST(UserDataDirTest, ChoosesTheExecutablesFolderOnlyWhenWritable) {
  struct Case {
    const char* exe_dir;
    bool writable;
    const char* state_home;
    const char* want;
  } cases[] = {
      {"/opt/app/", true, "/home/u/.local/state", "/opt/app/"},
      {"/opt/app", true, "/home/u/.local/state", "/opt/app/"},
      {"/usr/lib/dovuvuzi/", false, "/home/u/.local/state", "/home/u/.local/state/DovuVuzi/"},
      {"/usr/lib/dovuvuzi/", false, "/x/state/", "/x/state/DovuVuzi/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(base::ChooseUserDataDir(c.exe_dir, c.writable, c.state_home), c.want) << c.exe_dir;
}

// An absolute XDG_STATE_HOME is used as is; a relative or unset one falls back to
// $HOME/.local/state. HOME is saved and restored because later tests in the same process read it.
TEST(UserDataDirTest, StateHomeFollowsXdgAndIgnoresARelativeValue) {
  TempDir temp;
  const char* home = std::getenv("HOME");
  const std::string saved_home = home ? home : "";
  setenv("HOME", temp.path().c_str(), 1);
  setenv("XDG_STATE_HOME", (temp.path() + "/state").c_str(), 1);
  EXPECT_EQ(base::UserStateHome(), temp.path() + "/state");
  setenv("XDG_STATE_HOME", "relative/state", 1);
  EXPECT_EQ(base::UserStateHome(), temp.path() + "/.local/state");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(base::UserStateHome(), temp.path() + "/.local/state");
  if (home) setenv("HOME", saved_home.c_str(), 1); else unsetenv("HOME");
}

// The real access() answer, as a user permission bits stop: root passes
// every check, so the check runs in a child that became "nobody".
TEST(UserDataDirTest, AReadOnlyFolderIsNotWritableForAUser) {
  // Dropping to another user needs root, so the test is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  TempDir temp;
  // 0755 on the temp folder lets "nobody" traverse into it and reach the two subfolders.
  chmod(temp.path().c_str(), 0755);
  const std::string read_only = temp.path() + "/install";
  const std::string open = temp.path() + "/open";
  fs::create_directories(read_only);
  fs::create_directories(open);
  chmod(read_only.c_str(), 0555);
  chmod(open.c_str(), 0777);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed before the user, since once the process is no longer root setgid would
    // be refused; exit code 10 marks that failure.
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(10);
    // Each wrong answer sets its own bit (1, 2, 4), so exit code 0 means all three checks held.
    int code = 0;
    if (base::IsFolderWritable(read_only)) code |= 1;
    if (!base::IsFolderWritable(open)) code |= 2;
    if (base::IsFolderWritable(temp.path() + "/missing")) code |= 4;
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read-only seen writable, 2: open seen read-only, "
                                       "4: missing seen writable";
}

// A global is used because the writable probe is a plain function pointer with no context;
// MakeReadOnly sets it and TearDown frees it.
std::string* g_read_only_dir = nullptr;

// Any path beginning with the read-only folder (rfind at 0 is a prefix test) is reported not
// writable; other paths use the real access() answer, which root would otherwise pass everywhere.
bool NotWritableInsideReadOnly(const std::string& dir) {
  if (g_read_only_dir && dir.rfind(*g_read_only_dir, 0) == 0) return false;
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// An installation in a temp folder; |read_only_| makes its folder read-only
// (0555, and answered so: the tests run as root).
class UserDataTest : public InstallTest {
 protected:
  // XDG_STATE_HOME points into the temp folder, so a read-only install's data goes to
  // StateHome()/DovuVuzi/; the ini files use CRLF line ends.
  void SetUp() override {
    InstallTest::SetUp();
    setenv("XDG_STATE_HOME", StateHome().c_str(), 1);
    WriteConfig("[app]\r\nchannel=demo\r\nmain_url=https://web.test/\r\nWidth=1500\r\n");
    WriteVer("[basic]\r\nver=1.0.0.7\r\n");
  }
  // Permissions are restored so the temp folder can be deleted, and the probe is removed before
  // the base TearDown resets the settings.
  void TearDown() override {
    base::SetFolderWritableProbeForTesting(nullptr);
    chmod(AppDir().c_str(), 0755);
    chmod((AppDir() + "Config").c_str(), 0755);
    delete g_read_only_dir;
    g_read_only_dir = nullptr;
    unsetenv("XDG_STATE_HOME");
    InstallTest::TearDown();
  }
  // The probe is installed, then the executable path is set again and settings are reset, so the
  // cached user-data decision is recomputed as read-only.
  void MakeReadOnly() {
    chmod((AppDir() + "Config").c_str(), 0555);
    chmod(AppDir().c_str(), 0555);
    g_read_only_dir = new std::string(AppDir());
    base::SetFolderWritableProbeForTesting(&NotWritableInsideReadOnly);
    OverrideExecutablePathForTesting(base::Utf8ToWide(ExePath()));
    ResetSettingsForTesting();
  }
  // The per-user XDG state folder, inside the temp folder.
  std::string StateHome() const { return temp_.path() + "/home/state"; }
  std::string UserConfig() const {
    // Where a read-only install keeps its per-user copy of config.ini, under XDG_CONFIG_HOME.
    return temp_.path() + "/home/config/DovuVuzi/Config/config.ini";
  }
  std::string InstalledConfig() const { return AppDir() + "Config/config.ini"; }
};

// A writable install keeps data, folders and config writes beside the executable, and creates no
// per-user XDG folders.
TEST_F(UserDataTest, AWritableFolderKeepsEverythingBesideTheExecutable) {
  EXPECT_EQ(Utf8(GetUserDataDirW()), AppDir());
  // The log files' folder is the same one: one decision per process.
  EXPECT_EQ(jrn::base::UserDataDir(), AppDir());
  EXPECT_TRUE(GetUserConfigDirW().IsEmpty());
  EnsureAppFolders();
  EXPECT_TRUE(fs::is_directory(AppDir() + "Data"));
  EXPECT_TRUE(fs::is_directory(AppDir() + "Tools"));
  InitConfigPaths();
  SetLastModify(u"Tue, 01 Dec 2026");
  EXPECT_EQ(Utf8(ConfigFileToWrite()), InstalledConfig());
  EXPECT_NE(ReadFileBytes(InstalledConfig()).find("LastModify=Tue, 01 Dec 2026"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(temp_.path() + "/home/config/DovuVuzi"));
  EXPECT_FALSE(fs::exists(StateHome()));
}

// A read-only install puts its data under the state home, created with mode 0700, and creates
// nothing beside the executable.
TEST_F(UserDataTest, AReadOnlyInstallWritesUnderTheUsersXdgFolders) {
  MakeReadOnly();
  const std::string data = StateHome() + "/DovuVuzi/";
  EXPECT_EQ(Utf8(GetUserDataDirW()), data);
  EXPECT_EQ(jrn::base::UserDataDir(), data);
  struct stat info {};
  ASSERT_EQ(stat(data.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EnsureAppFolders();
  EXPECT_TRUE(fs::is_directory(data + "Data"));
  EXPECT_TRUE(fs::is_directory(data + "Tools"));
  EXPECT_FALSE(fs::exists(AppDir() + "Data"));
  EXPECT_FALSE(fs::exists(AppDir() + "Tools"));
}

// Settings are copied only on the first write: reads use the installed file until then, the write
// copies it to the user config with the change applied, the installed file stays byte-identical,
// and later reads prefer the copy.
TEST_F(UserDataTest, SettingsWriteAPerUserCopyAndReadItFirst) {
  MakeExecutable("1.0.0.200");  // a development build reads ver.ini
  const std::string installed_before = ReadFileBytes(InstalledConfig());
  MakeReadOnly();
  InitConfigPaths();
  // Before any write: the installed file is read, nothing is copied.
  EXPECT_EQ(Utf8(ConfigFileToRead()), InstalledConfig());
  EXPECT_EQ(GetChannel(), StringW(u"demo"));
  EXPECT_FALSE(fs::exists(UserConfig()));

  SetLastModify(u"Wed, 02 Dec 2026");
  ASSERT_TRUE(fs::exists(UserConfig()));
  EXPECT_EQ(ReadFileBytes(InstalledConfig()), installed_before);
  const std::string copy = ReadFileBytes(UserConfig());
  EXPECT_NE(copy.find("channel=demo"), std::string::npos) << copy;
  EXPECT_NE(copy.find("LastModify=Wed, 02 Dec 2026"), std::string::npos) << copy;
  struct stat info {};
  ASSERT_EQ(stat((temp_.path() + "/home/config/DovuVuzi").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The window's own write-back (size) goes the same way and reads back.
  base::Ini(ConfigFileToWrite()).Write(StringW(u"Width"), StringW(u"1600"));
  EXPECT_EQ(Utf8(ConfigFileToRead()), UserConfig());
  EXPECT_EQ(GetFieldByName(u"Width"), StringW(u"1600"));
  EXPECT_EQ(GetFieldByName(u"LastModify"), StringW(u"Wed, 02 Dec 2026"));
  // ver.ini stays the installed one.
  EXPECT_EQ(GetVersion(), StringW(u"1.0.0.7"));
}

TEST_F(UserDataTest, AnInstalledReadOnlyConfigBecomesAWritableCopy) {
  // The installed file is 0444, so the copy must gain owner read/write rather than keep the
  // source's read-only mode.
  chmod(InstalledConfig().c_str(), 0444);
  MakeReadOnly();
  InitConfigPaths();
  SetFieldByName(u"main_url", u"https://other.test/");
  EXPECT_NE(ReadFileBytes(UserConfig()).find("main_url=https://other.test/"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat(UserConfig().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0600, 0600u);
}

// The crash handler takes its dump folder at install time.
TEST_F(UserDataTest, ACrashOfAReadOnlyInstallLeavesItsDumpInTheStateFolder) {
  // Made read-only before the fork so the child inherits the probe and the recomputed data folder.
  MakeReadOnly();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Installing in the child fixes the dump folder from the read-only decision at this point.
    CMiniDump::Install(u"1.0.0.7", u"demo", nullptr);
    CMiniDump::SetMainWindowClosing(true);  // no reporter
    raise(SIGSEGV);
    // Reached only if the signal does not end the process; exit code 3 then fails the check below.
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  // Exit code 0 is what the parent expects after the handler has written the dump.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string dumps = StateHome() + "/DovuVuzi/Data/Dumps";
  ASSERT_TRUE(fs::is_directory(dumps));
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dumps)) {
    // Each dump's name carries the version and channel given to Install.
    EXPECT_NE(entry.path().filename().string().find("._1.0.0.7_demo_"), std::string::npos);
    EXPECT_GT(fs::file_size(entry.path()), 0u);
    ++count;
  }
  // Exactly one dump must appear, and nothing may be created beside the executable.
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(fs::exists(AppDir() + "Data"));
}

}  // namespace
}  // namespace jrn::test
