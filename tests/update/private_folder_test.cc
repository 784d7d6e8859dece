// The updater's download folder: made private, refused when it could lead
// elsewhere.
#include "Updater/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/support/temp_dir.h"

namespace jrn::test {
namespace {

// Returns 0 when lstat fails, so 0 means nothing is there. lstat reports a link as a link rather
// than its target.
mode_t ModeOf(const std::string& path) {
  struct stat info{};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// A null error means the folder must be accepted and end up as a real folder with mode 0700.
// Otherwise the refusal must contain the given text.
TEST(PrivateFolderTest, MadeOrRefused) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> make;  // the folder's path
    const char* error;  // a part of it; null: accepted
  } cases[] = {
      {"missing, parents too", [](const TempDir& t) { return t.File("a/b/c"); }, nullptr},
      {"open to others",
       [](const TempDir& t) {
         // mkdir is subject to the umask, so chmod sets 0775 exactly, leaving the folder
         // group-writable before it is prepared.
         mkdir(t.File("open").c_str(), 0777);
         chmod(t.File("open").c_str(), 0775);
         return t.File("open");
       },
       nullptr},
      {"a link to a folder",
       [](const TempDir& t) {
         mkdir(t.File("real").c_str(), 0700);
         symlink(t.File("real").c_str(), t.File("link").c_str());
         return t.File("link");
       },
       "is a symbolic link; refused"},
      {"a dangling link",
       [](const TempDir& t) {
         symlink(t.File("nowhere").c_str(), t.File("dangling").c_str());
         return t.File("dangling");
       },
       "is a symbolic link; refused"},
      {"a file", [](const TempDir& t) { return t.Write("file", "x"); }, "is not a folder; refused"},
      {"another user's",
       [](const TempDir& t) {
         mkdir(t.File("theirs").c_str(), 0700);
         // chown to another uid only succeeds as root. The empty path returned otherwise makes the
         // loop skip this case.
         if (chown(t.File("theirs").c_str(), geteuid() + 1, getegid()) != 0) return std::string();
         return t.File("theirs");
       },
       "belongs to another user; refused"},
      {"relative", [](const TempDir&) { return std::string("download"); },
       "is not an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh TempDir so the names in one case cannot clash with another.
    TempDir temp;
    const std::string path = c.make(temp);
    if (path.empty()) {
      // Giving a folder away needs root; the refusal is then untested here.
      ASSERT_NE(geteuid(), 0u);
      continue;
    }
    std::string error;
    const bool ok = jrn::updater::PreparePrivateFolder(path, &error);
    if (!c.error) {
      EXPECT_TRUE(ok) << error;
      EXPECT_TRUE(S_ISDIR(ModeOf(path)));
      EXPECT_EQ(ModeOf(path) & 0777, 0700u);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

// Preparing an existing folder again must delete the links inside it, both to a file and to a
// folder, without touching their targets, and must keep regular files.
TEST(PrivateFolderTest, LinksInsideAreDeletedNotFollowed) {
  TempDir temp;
  const std::string target = temp.Write("outside/target", "keep");
  const std::string folder = temp.File("download");
  // A null error pointer is accepted.
  ASSERT_TRUE(jrn::updater::PreparePrivateFolder(folder, nullptr));
  ASSERT_EQ(symlink(target.c_str(), (folder + "/package.deb").c_str()), 0);
  ASSERT_EQ(symlink(temp.File("outside").c_str(), (folder + "/dir").c_str()), 0);
  const std::string kept = temp.Write("download/kept", "part");
  std::string error;
  ASSERT_TRUE(jrn::updater::PreparePrivateFolder(folder, &error)) << error;
  // ModeOf returning 0 shows the link itself is gone, not just its target unreachable.
  EXPECT_EQ(ModeOf(folder + "/package.deb"), 0u);
  EXPECT_EQ(ModeOf(folder + "/dir"), 0u);
  EXPECT_EQ(ReadFileBytes(target), "keep");
  EXPECT_EQ(ReadFileBytes(kept), "part");
}

}  // namespace
}  // namespace jrn::test
