// Outside faults while writing the launcher's files: a file-size limit (the
// same EFBIG a full quota gives), a store the user may not write, a
// missing or unwritable Config folder, a config.ini that is a folder or a
// link to elsewhere. The writer reports the failure, the old file stays
// whole, and the process goes on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "base/logging_file_sink.h"
#include "platform/os/profile_file.h"
#include "platform/os/registry_store.h"
#include "tests/support/temp_dir.h"

namespace jrn::base {
namespace {

namespace fs = std::filesystem;

// Lowers the file-size limit for the scope; SIGXFSZ is ignored, so a write
// past it fails with EFBIG instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

// Runs |body| in a child process as an unprivileged user (root writes
// anywhere); its result is the child's.
bool RunAsOtherUser(const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    }
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string FilesIn(const std::string& folder) {
  std::string names;
  for (const auto& e : fs::directory_iterator(folder)) names += e.path().filename().string() + " ";
  return names;
}

class OutsideFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Another user must reach the folders (mkdtemp makes them 0700).
    chmod(dir_.path().c_str(), 0755);
    setenv("XDG_CONFIG_DIRS", dir_.File("store").c_str(), 1);
  }
  test::TempDir dir_;
};

TEST_F(OutsideFaultTest, ConfigIniPastTheFileSizeLimitKeepsTheOldFile) {
  const std::string old_text = "[app]\nchannel=nb01\nWidth=1400\n";
  const std::string path = dir_.Write("Config/config.ini", old_text);
  const std::u16string key = u"main_url";
  const std::u16string value(4096, u'x');
  bool written;
  int error;
  {
    FileSizeLimit limit(1024);
    written = platform::WritePrivateProfileString(u"app", &key, &value, path);
    error = errno;
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(test::ReadFileBytes(path), old_text);
  EXPECT_EQ(FilesIn(dir_.File("Config")), "config.ini ");  // no temp file left
  // Once there is room again the same write goes through.
  EXPECT_TRUE(platform::WritePrivateProfileString(u"app", &key, &value, path));
}

TEST_F(OutsideFaultTest, RegistryStorePastTheFileSizeLimitKeepsTheOldFile) {
  platform::RegistryHandle key = nullptr;
  ASSERT_EQ(platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, u"Software\\DovuVuzi", true, &key), 0);
  ASSERT_EQ(platform::RegSetString(key, u"InstallPath", u"/opt/dovuvuzi"), 0);
  const std::string file = platform::RegistryFilePath(platform::HKEY_LOCAL_MACHINE,
                                                      u"Software\\DovuVuzi");
  const std::string before = test::ReadFileBytes(file);
  long result;
  {
    FileSizeLimit limit(before.size() + 16);
    result = platform::RegSetString(key, u"Big", std::u16string(4096, u'y'));
  }
  EXPECT_NE(result, 0);
  EXPECT_EQ(test::ReadFileBytes(file), before);
  EXPECT_EQ(platform::RegSetString(key, u"Big", u"small"), 0);
  platform::RegCloseKey(key);
}

TEST_F(OutsideFaultTest, LogPastTheFileSizeLimitIsReportedAndResumes) {
  LoggingFileSinkWin sink(dir_.File("DovuVuzi"));
  sink.WriteLine("first line\n");
  const std::string file = sink.FileName(sink.current_index());
  const std::string before = test::ReadFileBytes(file);
  ASSERT_NE(before.find("first line\n"), std::string::npos);
  {
    FileSizeLimit limit(before.size() + 10);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) sink.WriteLine(std::string(100, 'a' + i) + "\n");
    const std::string reported = ::testing::internal::GetCapturedStderr();
    // Reported once, not once per line.
    EXPECT_NE(reported.find("cannot write"), std::string::npos) << reported;
    EXPECT_EQ(reported.find("cannot write"), reported.rfind("cannot write")) << reported;
  }
  sink.WriteLine("after the fault\n");
  const std::string after = test::ReadFileBytes(file);
  EXPECT_EQ(after.compare(0, before.size(), before), 0);  // what was there stays
  EXPECT_NE(after.find("lines were not written]"), std::string::npos) << after;
  EXPECT_NE(after.find("after the fault\n"), std::string::npos);
}

TEST_F(OutsideFaultTest, ReadOnlyRegistryStoreRefusesWritesAndKeepsItsFile) {
  const std::string file = dir_.Write("store/Software/DovuVuzi.reg",
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\DovuVuzi]\n\"InstallPath\"=\"/opt/x\"\n");
  chmod(dir_.File("store").c_str(), 0755);
  chmod(dir_.File("store/Software").c_str(), 0555);
  chmod(file.c_str(), 0444);
  const std::string before = test::ReadFileBytes(file);
  EXPECT_TRUE(RunAsOtherUser([] {
    platform::RegistryHandle key = nullptr;
    // Reading still works; writing is refused with a Windows error code.
    if (platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, u"Software\\DovuVuzi", false, &key))
      return false;
    platform::RegistryType type;
    uint32_t size = 0;
    const bool read = platform::RegQueryValue(key, u"InstallPath", &type, nullptr, &size) == 0;
    platform::RegCloseKey(key);
    key = nullptr;
    const long open = platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, u"Software\\DovuVuzi",
                                           true, &key);
    const long set = open == 0 ? platform::RegSetString(key, u"InstallPath", u"/evil") : open;
    if (key) platform::RegCloseKey(key);
    return read && set != 0;
  }));
  EXPECT_EQ(test::ReadFileBytes(file), before);
  chmod(dir_.File("store/Software").c_str(), 0755);
}

TEST_F(OutsideFaultTest, UnwritableOrMissingConfigFolderFailsTheWriteOnly) {
  const std::string old_text = "[app]\nWidth=1400\n";
  const std::string path = dir_.Write("Config/config.ini", old_text);
  chmod(dir_.File("Config").c_str(), 0555);
  chmod(path.c_str(), 0444);
  EXPECT_TRUE(RunAsOtherUser([path] {
    const std::u16string key = u"Width", value = u"1600";
    const bool written = platform::WritePrivateProfileString(u"app", &key, &value, path);
    return !written &&
           platform::GetPrivateProfileInt(u"app", u"Width", 0, path) == 1400u;
  }));
  EXPECT_EQ(test::ReadFileBytes(path), old_text);
  chmod(dir_.File("Config").c_str(), 0755);

  const std::string missing = dir_.File("NoConfig/config.ini");
  const std::u16string key = u"Width", value = u"1600";
  EXPECT_FALSE(platform::WritePrivateProfileString(u"app", &key, &value, missing));
  EXPECT_EQ(platform::GetPrivateProfileInt(u"app", u"Width", 7, missing), 7u);
  EXPECT_FALSE(fs::exists(dir_.File("NoConfig")));
}

TEST_F(OutsideFaultTest, ConfigIniThatIsAFolderReadsAsMissingAndIsNotReplaced) {
  const std::string path = dir_.File("Config/config.ini");
  fs::create_directories(path);
  dir_.Write("Config/config.ini/keep.txt", "kept");
  EXPECT_EQ(platform::GetPrivateProfileInt(u"app", u"Width", 7, path), 7u);
  char16_t buffer[16];
  EXPECT_EQ(platform::GetPrivateProfileString(u"app", u"channel", u"def", buffer, 16, path), 3u);
  const std::u16string key = u"Width", value = u"1600";
  EXPECT_FALSE(platform::WritePrivateProfileString(u"app", &key, &value, path));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(test::ReadFileBytes(dir_.File("Config/config.ini/keep.txt")), "kept");
}

// A config.ini that links elsewhere is read through the link, but a write
// replaces the link in the Config folder: the file it pointed to is never
// written.
TEST_F(OutsideFaultTest, ConfigIniLinkedElsewhereIsNeverWrittenThrough) {
  const std::string target = dir_.Write("elsewhere/other.ini", "[app]\nWidth=1400\n");
  fs::create_directories(dir_.File("Config"));
  const std::string path = dir_.File("Config/config.ini");
  fs::create_symlink(target, path);
  EXPECT_EQ(platform::GetPrivateProfileInt(u"app", u"Width", 0, path), 1400u);
  const std::u16string key = u"Width", value = u"1600";
  EXPECT_TRUE(platform::WritePrivateProfileString(u"app", &key, &value, path));
  EXPECT_EQ(test::ReadFileBytes(target), "[app]\nWidth=1400\n");
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(platform::GetPrivateProfileInt(u"app", u"Width", 0, path), 1600u);
}

}  // namespace
}  // namespace jrn::base
