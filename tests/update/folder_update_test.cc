// The user-folder update end to end in a temp folder: unpack beside the
// installation, carry over the user's files, switch in, switch back, drop
// the old one; hostile archives; a switch killed at each step.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Updater/folder_switch.h"
#include "Updater/folder_unpack.h"
#include "tests/support/temp_dir.h"
#include "tests/update/install_test_support.h"

namespace {

namespace fs = std::filesystem;
using jrn::test::ArchiveEntry;
using jrn::test::ReadFileBytes;
using jrn::test::TempDir;
using jrn::updater::InstalledFolderVersion;
using jrn::updater::IsCompleteInstallation;

// lstat looks at the link itself rather than its target; a missing path gives false.
bool IsLink(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Both ways of switching: the exchange, and the two renames it falls
// back to.
class FolderUpdateTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The parameter selects the two-rename switch, and -1 turns off the interruption, so every
    // test starts with a switch that runs to the end.
    jrn::updater::ForceTwoStepSwitchForTesting(GetParam());
    jrn::updater::InterruptSwitchAfterForTesting(-1);
    program_ = tmp_.File("My Launcher");
    // The space in the folder name makes every path in the tests contain one.
    jrn::test::MakeInstallation(program_, "1.0.0.1");
  }
  void TearDown() override {
    // These are process-wide settings, so they are put back to their defaults for the tests that
    // follow.
    jrn::updater::ForceTwoStepSwitchForTesting(false);
    jrn::updater::InterruptSwitchAfterForTesting(-1);
  }

  // The archive of version |version| made from a build folder by the
  // packaging script.
  std::string BuildArchive(const std::string& version) {
    const std::string build = tmp_.File("build");
    jrn::test::MakeInstallation(build, "0.0.0.0");
    // The build carries its own log file, and the unpack test expects the running folder's log to
    // replace it.
    tmp_.Write("build/DovuVuzi_log01.txt", "build log");
    const std::string out = tmp_.File("update-" + version + ".tar.gz");
    EXPECT_EQ(0, jrn::test::RunTool({jrn::test::PackageToolsDir() + "/make-update-archive.sh",
                                      build, version, out}));
    return out;
  }

  TempDir tmp_;
  std::string program_;
};

TEST_P(FolderUpdateTest, UnpackCarryOverSwitchInBackAndDrop) {
  // What the user and the installation own in the running folder.
  tmp_.Write("My Launcher/Config/config.ini", "[basic]\nchannel=mine\n");
  tmp_.Write("My Launcher/Config/deployment.ini", "[hosts]\napi=own.example\n");
  tmp_.Write("My Launcher/Update.ini", "[Update]\ntest=1\n");
  tmp_.Write("My Launcher/DovuVuzi_log01.txt", "old log");
  tmp_.Write("My Launcher/Data/profile/state.bin", "user data");
  tmp_.Write("My Launcher/pki/ca.pem", "ca");
  // A link under Data that points outside the program folder; it is expected to come over as a
  // link with the same target, not as a copy of what it points to.
  ASSERT_EQ(0, symlink("/etc/hostname", (program_ + "/Data/outside").c_str()));

  const std::string archive = BuildArchive("1.0.0.2");
  std::string new_dir, error;
  ASSERT_TRUE(jrn::updater::UnpackBeside(archive, "1.0.0.2", program_, &new_dir, &error)) << error;
  EXPECT_EQ(program_ + ".new-1.0.0.2", new_dir);
  EXPECT_EQ("1.0.0.2", InstalledFolderVersion(new_dir));
  EXPECT_EQ("updater 0.0.0.0", ReadFileBytes(new_dir + "/Update"));
  EXPECT_EQ("[basic]\nchannel=mine\n", ReadFileBytes(new_dir + "/Config/config.ini"));
  EXPECT_EQ("[hosts]\napi=own.example\n", ReadFileBytes(new_dir + "/Config/deployment.ini"));
  EXPECT_EQ("[Update]\ntest=1\n", ReadFileBytes(new_dir + "/Update.ini"));
  EXPECT_EQ("old log", ReadFileBytes(new_dir + "/DovuVuzi_log01.txt"));
  EXPECT_EQ("user data", ReadFileBytes(new_dir + "/Data/profile/state.bin"));
  EXPECT_EQ("ca", ReadFileBytes(new_dir + "/pki/ca.pem"));
  EXPECT_TRUE(IsLink(new_dir + "/Data/outside"));
  EXPECT_EQ("/etc/hostname", fs::read_symlink(new_dir + "/Data/outside").string());
  // The settings are copies: the old folder keeps its own.
  tmp_.Write("My Launcher.new-1.0.0.2/Config/config.ini", "changed");
  EXPECT_EQ("[basic]\nchannel=mine\n", ReadFileBytes(program_ + "/Config/config.ini"));

  std::string old_dir;
  // After the switch, the new version sits at the program path, the previous one at ".old", and
  // the ".new-" folder is gone.
  ASSERT_TRUE(jrn::updater::SwitchIn(program_, new_dir, &old_dir, &error)) << error;
  EXPECT_EQ(program_ + ".old", old_dir);
  EXPECT_EQ("1.0.0.2", InstalledFolderVersion(program_));
  EXPECT_EQ("1.0.0.1", InstalledFolderVersion(old_dir));
  EXPECT_FALSE(fs::exists(new_dir));

  ASSERT_TRUE(jrn::updater::SwitchBack(program_, old_dir, &error)) << error;
  EXPECT_EQ("1.0.0.1", InstalledFolderVersion(program_));
  EXPECT_EQ("user data", ReadFileBytes(program_ + "/Data/profile/state.bin"));
  EXPECT_FALSE(fs::exists(old_dir));

  // Again, and this time the new version started.
  ASSERT_TRUE(jrn::updater::UnpackBeside(archive, "1.0.0.2", program_, &new_dir, &error)) << error;
  ASSERT_TRUE(jrn::updater::SwitchIn(program_, new_dir, &old_dir, &error)) << error;
  jrn::updater::DropOld(old_dir);
  EXPECT_FALSE(fs::exists(old_dir));
  EXPECT_EQ("1.0.0.2", InstalledFolderVersion(program_));
  EXPECT_EQ("user data", ReadFileBytes(program_ + "/Data/profile/state.bin"));
  EXPECT_EQ("[basic]\nchannel=mine\n", ReadFileBytes(program_ + "/Config/config.ini"));
  // Dropping the old folder removed the link inside it but left its target in place.
  EXPECT_TRUE(fs::exists(fs::symlink_status("/etc/hostname")));
}

TEST_P(FolderUpdateTest, LeftoverFromEarlierTryIsReplaced) {
  // A leftover folder under the name the unpack will use; it is expected to be replaced, not
  // merged, so the stale file disappears.
  tmp_.Write("My Launcher.new-1.0.0.2/stale", "from a killed try");
  std::string new_dir, error;
  ASSERT_TRUE(jrn::updater::UnpackBeside(BuildArchive("1.0.0.2"), "1.0.0.2", program_, &new_dir,
                                         &error))
      << error;
  EXPECT_FALSE(fs::exists(new_dir + "/stale"));
  EXPECT_TRUE(IsCompleteInstallation(new_dir));
}

// A switch stopped after each of its renames, as a kill would stop it,
// is recovered to a complete installation, old or new.
TEST_P(FolderUpdateTest, InterruptedSwitchIsRecovered) {
  // Six runs: switch in or switch back, each stopped after one, two or three renames; each run
  // uses a fresh folder so the runs cannot affect one another.
  for (bool back : {false, true}) {
    for (int steps = 1; steps <= 3; ++steps) {
      SCOPED_TRACE(std::string(back ? "switch back" : "switch in") + " after step " +
                   std::to_string(steps));
      TempDir tmp;
      const std::string program = tmp.File("launcher");
      jrn::test::MakeInstallation(program, "1.0.0.1");
      const std::string fresh = tmp.File("launcher.new-1.0.0.2");
      jrn::test::MakeInstallation(fresh, "1.0.0.2");
      std::string old_dir, error;
      if (back) {
        // Switching back needs an earlier completed switch in, which leaves the previous version
        // at program + ".old".
        ASSERT_TRUE(jrn::updater::SwitchIn(program, fresh, &old_dir, &error)) << error;
      }
      // Interruption is active only for this one call and is reset right after, so the recovery
      // below always runs to the end.
      jrn::updater::InterruptSwitchAfterForTesting(steps);
      bool done = back ? jrn::updater::SwitchBack(program, program + ".old", &error)
                       : jrn::updater::SwitchIn(program, fresh, &old_dir, &error);
      jrn::updater::InterruptSwitchAfterForTesting(-1);
      // A switch that finishes before the given step returns true; only a switch that was stopped
      // must report "interrupted".
      if (!done) {
        EXPECT_EQ("interrupted", error);
      }
      // The two renames leave no program folder between them.
      if (GetParam() && steps == 1) {
        EXPECT_FALSE(fs::exists(program));
      }

      std::string detail;
      // Recovery must succeed and leave a complete installation at the program path, whichever
      // version that is.
      ASSERT_TRUE(jrn::updater::RecoverInterruptedSwitch(program, &detail)) << detail;
      ASSERT_TRUE(IsCompleteInstallation(program));
      const std::string version = InstalledFolderVersion(program);
      EXPECT_TRUE(version == "1.0.0.1" || version == "1.0.0.2") << version;
      if (GetParam() && steps == 1) {
        // The version that ran before the update comes back.
        EXPECT_EQ("1.0.0.1", version);
      }
      EXPECT_FALSE(fs::exists(program + ".failed"));
    }
  }
}

// The parameter's value becomes the test name suffix, TwoRenames or Exchange.
INSTANTIATE_TEST_SUITE_P(Switch, FolderUpdateTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TwoRenames" : "Exchange"; });

TEST(FolderRecoveryTest, NothingBesideAMissingFolderIsAnError) {
  TempDir tmp;
  std::string detail;
  // With neither the program folder nor anything beside it, recovery has nothing to restore and
  // reports failure.
  EXPECT_FALSE(jrn::updater::RecoverInterruptedSwitch(tmp.File("gone"), &detail));
  EXPECT_NE(std::string::npos, detail.find("no complete installation")) << detail;
}

struct HostileCase {
  // limits lets a case shrink the entry or byte ceilings, and error is a substring the refusal
  // must contain.
  const char* name;
  std::vector<ArchiveEntry> entries;
  jrn::updater::UnpackLimits limits;
  const char* error;
};

std::vector<ArchiveEntry> Good(const std::string& version) {
  return {{ArchiveEntry::kFile, "DovuVuzi", "#!/bin/sh\n"},
          {ArchiveEntry::kFolder, "Config", ""},
          {ArchiveEntry::kFile, "Config/ver.ini", "[basic]\nver=" + version + "\n"}};
}

// Extras go after a valid archive, so each hostile case differs from a good one only by what it
// adds.
std::vector<ArchiveEntry> GoodWith(std::vector<ArchiveEntry> extra) {
  std::vector<ArchiveEntry> all = Good("1.0.0.2");
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

TEST(FolderUnpackTest, HostileArchivesAreRefused) {
  TempDir tmp;
  const std::string outside = tmp.File("outside");
  const std::string program = tmp.File("inst/launcher");
  jrn::test::MakeInstallation(program, "1.0.0.1");
  const jrn::updater::UnpackLimits defaults;
  std::vector<ArchiveEntry> many = Good("1.0.0.2");
  // 3 good entries plus 10 more make 13, which is over the limit of 5 that the "too many entries"
  // case sets.
  for (int i = 0; i < 10; ++i) many.push_back({ArchiveEntry::kFile, "f" + std::to_string(i), "x"});

  // Limits are given as {max_entries, max_bytes}; "too big" adds a 5000-byte file against a
  // 4096-byte ceiling.
  const HostileCase cases[] = {
      {"absolute", GoodWith({{ArchiveEntry::kFile, outside + "/abs", "x"}}), defaults,
       "outside its folder"},
      {"dotdot", GoodWith({{ArchiveEntry::kFile, "../../outside/up", "x"}}), defaults,
       "outside its folder"},
      {"inner dotdot", GoodWith({{ArchiveEntry::kFile, "Config/../../outside/up", "x"}}),
       defaults, "outside its folder"},
      {"link out", GoodWith({{ArchiveEntry::kLink, "out", outside}}), defaults,
       "link out of its folder"},
      {"link up", GoodWith({{ArchiveEntry::kLink, "out", "../../outside"}}), defaults,
       "link out of its folder"},
      {"file through a link",
       GoodWith({{ArchiveEntry::kLink, "cfg", "Config"},
                 {ArchiveEntry::kFile, "cfg/ver.ini", "[basic]\nver=6.6.6\n"}}),
       defaults, "cannot unpack cfg/ver.ini"},
      {"hard link", GoodWith({{ArchiveEntry::kHardLink, "hl", "/etc/passwd"}}), defaults,
       "hard link"},
      {"fifo", GoodWith({{ArchiveEntry::kFifo, "pipe", ""}}), defaults, "special file"},
      {"too many entries", many, {5, defaults.max_bytes}, "more than 5 entries"},
      {"too big", GoodWith({{ArchiveEntry::kFile, "big", std::string(5000, 'b')}}),
       {defaults.max_entries, 4096}, "more than 4096 bytes"},
      {"no launcher", {{ArchiveEntry::kFile, "Config/ver.ini", "[basic]\nver=1.0.0.2\n"}},
       defaults, "no DovuVuzi"},
      {"launcher under a folder",
       {{ArchiveEntry::kFile, "launcher/DovuVuzi", "x"},
        {ArchiveEntry::kFile, "launcher/Config/ver.ini", "[basic]\nver=1.0.0.2\n"}},
       defaults, "no DovuVuzi"},
      {"launcher is a folder",
       {{ArchiveEntry::kFolder, "DovuVuzi", ""},
        {ArchiveEntry::kFile, "Config/ver.ini", "[basic]\nver=1.0.0.2\n"}},
       defaults, "no DovuVuzi"},
      {"wrong version", Good("1.0.0.3"), defaults, "says version \"1.0.0.3\""},
      {"no ver.ini", {{ArchiveEntry::kFile, "DovuVuzi", "x"}}, defaults, "says version \"\""},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = tmp.File(std::string(c.name) + ".tar.gz");
    // Archives are written entry by entry, so they can hold paths and types that a packing tool
    // would not produce.
    jrn::test::WriteTarGz(archive, c.entries);
    std::string new_dir, error;
    EXPECT_FALSE(
        jrn::updater::UnpackBeside(archive, "1.0.0.2", program, &new_dir, &error, c.limits));
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
    // A refused archive must leave no ".new-" folder behind and create nothing outside, and the
    // installed version must stay 1.0.0.1.
    EXPECT_FALSE(fs::exists(program + ".new-1.0.0.2"));
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ("1.0.0.1", InstalledFolderVersion(program));
  }
}

TEST(FolderUnpackTest, DamagedFilesAndBadVersionsAreRefused) {
  TempDir tmp;
  const std::string program = tmp.File("launcher");
  jrn::test::MakeInstallation(program, "1.0.0.1");
  const std::string good = tmp.File("good.tar.gz");
  jrn::test::WriteTarGz(good, GoodWith({{ArchiveEntry::kFile, "pad", std::string(20000, 'p')}}));
  const std::string bytes = ReadFileBytes(good);
  // Half of a good archive, to test an archive that stops partway through.
  const std::string truncated = tmp.Write("truncated.tar.gz", bytes.substr(0, bytes.size() / 2));
  const std::string text = tmp.Write("text.tar.gz", "this is not an archive\n");
  struct {
    std::string archive, version, error;
  } cases[] = {
      {truncated, "1.0.0.2", "archive"},
      {text, "1.0.0.2", "archive"},
      {tmp.File("missing.tar.gz"), "1.0.0.2", "cannot open"},
      {good, "../1.0.0.2", "cannot name a folder"},
      {good, "", "cannot name a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive + " " + c.version);
    std::string new_dir, error;
    EXPECT_FALSE(jrn::updater::UnpackBeside(c.archive, c.version, program, &new_dir, &error));
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
  }
  std::error_code ec;
  // After all the failures, no ".new-" folder may remain; the error_code overload makes a failing
  // listing end the loop instead of throwing.
  for (const auto& entry : fs::directory_iterator(tmp.path(), ec))
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".new-"));
}

}  // namespace
