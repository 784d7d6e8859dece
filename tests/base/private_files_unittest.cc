// Private folders and files on real files: made 0700 / 0600, tightened
// when ours and left open, never changed through a link or when another
// user's.
#include "platform/os/private_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/os/signal_safe.h"
#include "tests/support/temp_dir.h"

namespace jrn::platform {
namespace {

// Reads the mode with lstat, so a symlink reports its own mode and not its target's; masking with
// 07777 keeps the permission, setuid, setgid and sticky bits. If lstat fails, the failure is
// reported with the path and the zeroed struct gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat info{};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Because ASSERT_EQ sits in a void helper, a failed chmod ends only this helper; the calling test
// goes on to its next line.
void SetMode(const std::string& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0); }

TEST(PrivateFilesTest, NewFoldersAre0700AndTheirParentsAreLeftAlone) {
  test::TempDir dir;
  // The existing folder is opened to 0755 first, so the check below can see whether making the
  // children changed their parent.
  SetMode(dir.path(), 0755);
  const std::string deep = dir.path() + "/a/b/htmlcache";
  ASSERT_TRUE(MakePrivateDirectories(deep));
  EXPECT_EQ(ModeOf(dir.path() + "/a"), 0700u);
  EXPECT_EQ(ModeOf(deep), 0700u);
  EXPECT_EQ(ModeOf(dir.path()), 0755u) << "a parent that was there stays as it was";
  // A path below a regular file cannot be made a folder, so MakePrivateDirectories returns false.
  EXPECT_FALSE(MakePrivateDirectories(dir.Write("file", "x") + "/sub"));
}

TEST(PrivateFilesTest, AFolderLeftOpenIsTightenedWithWhatItHolds) {
  test::TempDir dir;
  const std::string data = dir.path() + "/htmlcache";
  const std::string cookies = dir.Write("htmlcache/cookies.sqlite", "db");
  const std::string stored = dir.Write("htmlcache/localstorage/a.sqlite", "ls");
  const std::string outside = dir.Write("outside.txt", "someone's");
  SetMode(data, 0755);
  SetMode(data + "/localstorage", 0775);
  SetMode(cookies, 0644);
  SetMode(stored, 0666);
  SetMode(outside, 0644);
  // The link points at a 0644 file outside the tree; tightening must not chmod through it.
  ASSERT_EQ(symlink(outside.c_str(), (data + "/link").c_str()), 0);

  TightenPrivateTree(data);
  // Calling MakePrivateDirectories on a folder that already exists still returns true after the
  // tree has been tightened.
  ASSERT_TRUE(MakePrivateDirectories(data));
  EXPECT_EQ(ModeOf(data), 0700u);
  EXPECT_EQ(ModeOf(data + "/localstorage"), 0700u);
  EXPECT_EQ(ModeOf(cookies), 0600u);
  EXPECT_EQ(ModeOf(stored), 0600u);
  EXPECT_EQ(ModeOf(outside), 0644u) << "a link is never followed";
}

TEST(PrivateFilesTest, ALinkInPlaceOfTheFolderOrFileIsUsedButNotTightened) {
  test::TempDir dir;
  const std::string elsewhere = dir.path() + "/elsewhere";
  ASSERT_TRUE(MakePrivateDirectories(elsewhere));
  SetMode(elsewhere, 0755);
  ASSERT_EQ(symlink(elsewhere.c_str(), (dir.path() + "/data").c_str()), 0);
  // A link standing where the folder should be is accepted: the call returns true, but neither
  // this call nor the tightening changes the target's 0755.
  EXPECT_TRUE(MakePrivateDirectories(dir.path() + "/data"));
  TightenPrivateTree(dir.path() + "/data");
  EXPECT_EQ(ModeOf(elsewhere), 0755u);

  const std::string target = dir.Write("target.log", "");
  SetMode(target, 0644);
  ASSERT_EQ(symlink(target.c_str(), (dir.path() + "/app_log01.txt").c_str()), 0);
  // OpenPrivateFile follows the link for writing. The byte lands in the target, and the target
  // keeps its 0644.
  const int fd = OpenPrivateFile(dir.path() + "/app_log01.txt", O_WRONLY | O_APPEND | O_CREAT);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "x", 1), 1);
  close(fd);
  EXPECT_EQ(test::ReadFileBytes(target), "x");
  EXPECT_EQ(ModeOf(target), 0644u);
}

TEST(PrivateFilesTest, FilesAreMade0600AndTightenedWhenOpen) {
  test::TempDir dir;
  const std::string fresh = dir.path() + "/fresh.txt";
  const std::string old = dir.Write("old.txt", "kept");
  SetMode(old, 0644);
  // Both a file that did not exist and an existing 0644 file end up 0600; O_APPEND keeps the old
  // contents.
  for (const std::string& path : {fresh, old}) {
    const int fd = OpenPrivateFile(path, O_WRONLY | O_APPEND | O_CREAT);
    ASSERT_GE(fd, 0) << path;
    close(fd);
    EXPECT_EQ(ModeOf(path), 0600u) << path;
  }
  EXPECT_EQ(test::ReadFileBytes(old), "kept");
}

TEST(PrivateFilesTest, TheCrashPathsFileIs0600AndNeverWrittenThroughALink) {
  test::TempDir dir;
  const std::string old = dir.Write("dump.dmp.part", "cut");
  SetMode(old, 0644);
  // An existing 0644 dump file is tightened to 0600 when it is opened again.
  int fd = signal_safe::CreateFileForWrite(old.c_str());
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(ModeOf(old), 0600u);

  const std::string victim = dir.Write("victim", "whole");
  const std::string planted = dir.path() + "/planted.dmp.part";
  ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
  // A planted link is refused with a negative descriptor, and the file it points at is not
  // truncated.
  EXPECT_LT(signal_safe::CreateFileForWrite(planted.c_str()), 0);
  EXPECT_EQ(test::ReadFileBytes(victim), "whole") << "not cut through the link";

  const std::string folder = dir.path() + "/Dumps";
  ASSERT_TRUE(signal_safe::MakeDirectory(folder.c_str()));
  EXPECT_EQ(ModeOf(folder), 0700u);
}

TEST(PrivateFilesTest, AnotherUsersFileOrFolderIsLeftAsItIs) {
  // Only root can chown a file to another uid, so the test is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  test::TempDir dir;
  const std::string folder = dir.path() + "/theirs";
  ASSERT_TRUE(MakePrivateDirectories(folder));
  const std::string file = dir.Write("theirs/file", "x");
  for (const std::string& path : {folder, file}) {
    // Folder and file are given uid and gid 65534, which are not the root test process's own, then
    // opened to 0755 and 0644. Neither tightening nor opening may change them.
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    SetMode(path, path == folder ? 0755 : 0644);
  }
  TightenPrivateTree(folder);
  EXPECT_TRUE(MakePrivateDirectories(folder));
  const int fd = OpenPrivateFile(file, O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(ModeOf(folder), 0755u);
  EXPECT_EQ(ModeOf(file), 0644u);
}

}  // namespace
}  // namespace jrn::platform
