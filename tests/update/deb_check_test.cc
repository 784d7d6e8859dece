// The .deb checks against real packages: a base package built here with
// dpkg-deb, and the update and refused variants make-update-deb.sh makes
// from it; hostile control fields; the helper run and its exit codes.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "Updater/deb_upgrade.h"
#include "tests/support/temp_dir.h"
#include "tests/update/install_test_support.h"

namespace {

using jrn::test::ReadFileBytes;
using jrn::test::RunTool;
using jrn::test::TempDir;
using jrn::updater::DebFields;

constexpr char kInstalled[] = "1.0.0.1-1";

// Builds the smallest control text dpkg-deb accepts, with one field per line and a trailing
// newline after each, so callers can pass only the three fields the checks read.
std::string Control(const std::string& package, const std::string& version,
                    const std::string& arch) {
  return "Package: " + package + "\nVersion: " + version + "\nArchitecture: " + arch +
         "\nMaintainer: Test <test@platform.test>\nDescription: test package\n";
}

// dpkg-deb -b of a minimal installation of |version|.
std::string BuildBaseDeb(const TempDir& tmp, const std::string& arch) {
  tmp.Write("root/DEBIAN/control", Control("dovuvuzi", kInstalled, arch));
  tmp.Write("root/usr/lib/dovuvuzi/DovuVuzi", "launcher");
  // ver.ini holds the upstream version without the "-1" revision; ScriptRewritesVersionAndVerIni
  // expects make-update-deb.sh to rewrite this line for each variant.
  tmp.Write("root/usr/lib/dovuvuzi/Config/ver.ini", "[basic]\nver=1.0.0.1\n");
  const std::string deb = tmp.File("base.deb");
  // --root-owner-group records root ownership in the archive whoever runs the test; if dpkg-deb
  // fails, the failure is recorded but the path is still returned, so the cases built from it fail
  // at reading.
  EXPECT_EQ(0, RunTool({"/usr/bin/dpkg-deb", "-b", "--root-owner-group", tmp.File("root"), deb}));
  return deb;
}

std::string MakeVariant(const TempDir& tmp, const std::string& base, const std::string& version,
                        const std::vector<std::string>& options, const std::string& name) {
  // The script takes its options first and then three positional arguments: the base package, the
  // new upstream version and the output path.
  std::vector<std::string> argv = {jrn::test::PackageToolsDir() + "/make-update-deb.sh"};
  argv.insert(argv.end(), options.begin(), options.end());
  const std::string out = tmp.File(name + ".deb");
  // The positional arguments go after every option, in the order the script expects.
  argv.insert(argv.end(), {base, version, out});
  EXPECT_EQ(0, RunTool(argv)) << name;
  return out;
}

// A .deb put together by hand (ar of tar files), so its control text can be
// anything dpkg-deb -b would refuse to build.
std::string HandMadeDeb(const TempDir& tmp, const std::string& name, const std::string& control) {
  // Each hand-made package gets its own folder, named after the case, so control texts of
  // different cases never mix.
  const std::string dir = tmp.File("hand-" + name);
  tmp.Write("hand-" + name + "/c/control", control);
  // The data tarball holds only an empty placeholder file, so the package is well formed but
  // installs nothing.
  tmp.Write("hand-" + name + "/d/.keep", "");
  tmp.Write("hand-" + name + "/debian-binary", "2.0\n");
  EXPECT_EQ(0, RunTool({"/usr/bin/tar", "-czf", dir + "/control.tar.gz", "-C", dir + "/c", "."}));
  EXPECT_EQ(0, RunTool({"/usr/bin/tar", "-czf", dir + "/data.tar.gz", "-C", dir + "/d", "."}));
  const std::string deb = tmp.File(name + ".deb");
  // ar adds members in the order given, and debian-binary must come first in a .deb, followed by
  // the control and data tarballs.
  EXPECT_EQ(0, RunTool({"/usr/bin/ar", "rc", deb, dir + "/debian-binary",
                        dir + "/control.tar.gz", dir + "/data.tar.gz"}));
  return deb;
}

TEST(DebCheckTest, PackagesMadeByTheScriptAreCheckedAsATable) {
  TempDir tmp;
  // Every variant is built for the host architecture and checked against it, so an empty answer
  // would make every later comparison meaningless.
  const std::string arch = jrn::updater::DpkgArchitecture();
  ASSERT_FALSE(arch.empty());
  // Picks an architecture that surely differs from the host: an arm64 host gets amd64, and any
  // other host gets arm64.
  const std::string other_arch = arch == "arm64" ? "amd64" : "arm64";
  const std::string base = BuildBaseDeb(tmp, arch);
  const std::string right = MakeVariant(tmp, base, "1.0.0.2", {}, "right");
  // Kept so the "truncated" case can write the first half of a package that is known to be good.
  const std::string right_bytes = ReadFileBytes(right);

  struct Case {
    const char* name;
    std::string deb;
    std::string announced;
    bool readable;
    bool accepted;
    std::string error;
  } cases[] = {
      {"right", right, "1.0.0.2", true, true, ""},
      {"other name", MakeVariant(tmp, base, "1.0.0.2", {"--package", "dovuvuzi-evil"}, "name"),
       "1.0.0.2", true, false, "is \"dovuvuzi-evil\", not dovuvuzi"},
      {"other architecture",
       MakeVariant(tmp, base, "1.0.0.2", {"--arch", other_arch}, "arch"), "1.0.0.2", true, false,
       "built for " + other_arch},
      {"older", MakeVariant(tmp, base, "1.0.0.0", {}, "older"), "1.0.0.0", true, false,
       "is not newer than the installed 1.0.0.1-1"},
      {"same version", MakeVariant(tmp, base, "1.0.0.1", {}, "same"), "1.0.0.1", true, false,
       "is not newer"},
      {"announced mismatch", right, "1.0.0.3", true, false,
       "version 1.0.0.2-1, the update service announced 1.0.0.3"},
      {"not a deb", tmp.Write("text.deb", "just text\n"), "1.0.0.2", false, false,
       "not a readable Debian package"},
      {"truncated", tmp.Write("truncated.deb", right_bytes.substr(0, right_bytes.size() / 2)),
       "1.0.0.2", false, false, "not a readable Debian package"},
      {"missing", tmp.File("missing.deb"), "1.0.0.2", false, false, "not a readable"},
      // dpkg-deb itself only warns about these.
      {"multi-line field",
       HandMadeDeb(tmp, "multi", "Package: dovuvuzi\nVersion: 1.0.0.2-1\nArchitecture: " + arch +
                                 "\n extra line\n"),
       "1.0.0.2", false, false, "several lines"},
      {"shell in architecture",
       HandMadeDeb(tmp, "sharch", "Package: dovuvuzi\nVersion: 1.0.0.2-1\nArchitecture: " + arch +
                                  ";rm -rf ~\n"),
       "1.0.0.2", false, false, "no valid Architecture"},
      {"odd name",
       HandMadeDeb(tmp, "odd", "Package: dovu_vuzi\nVersion: 1.0.0.2-1\nArchitecture: " + arch +
                               "\n"),
       "1.0.0.2", false, false, "no valid Package"},
      // dpkg-deb refuses these.
      {"shell in version",
       HandMadeDeb(tmp, "shell", "Package: dovuvuzi\nVersion: 1.0.0.2-1$(touch /tmp/x)\n"
                                 "Architecture: " + arch + "\n"),
       "1.0.0.2", false, false, "not a readable"},
      {"field twice",
       HandMadeDeb(tmp, "twice", "Package: dovuvuzi\nVersion: 1.0.0.2-1\nArchitecture: " + arch +
                                 "\nPackage: evil\n"),
       "1.0.0.2", false, false, "not a readable"},
      {"long name",
       HandMadeDeb(tmp, "long", "Package: " + std::string(5000, 'd') +
                                    "\nVersion: 1.0.0.2-1\nArchitecture: " + arch + "\n"),
       "1.0.0.2", false, false, "no valid Package"},
      {"no architecture",
       HandMadeDeb(tmp, "noarch", "Package: dovuvuzi\nVersion: 1.0.0.2-1\n"), "1.0.0.2", false,
       false, "no valid Architecture"},
      {"huge control",
       HandMadeDeb(tmp, "huge", "Package: dovuvuzi\nVersion: 1.0.0.2-1\nArchitecture: " + arch +
                                    "\nDescription: x\n" + std::string(100000, ' ') + "y\n"),
       "1.0.0.2", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DebFields fields;
    std::string error;
    // ASSERT ends the whole test at the first case whose readability is wrong, because the fields
    // of a misread package cannot be checked meaningfully.
    ASSERT_EQ(c.readable, jrn::updater::ReadDebFields(c.deb, &fields, &error)) << error;
    // Unreadable packages never reach the upgrade check; their error comes from reading alone.
    if (!c.readable) {
      EXPECT_NE(std::string::npos, error.find(c.error)) << error;
      continue;
    }
    EXPECT_EQ(c.accepted,
              jrn::updater::CheckDebUpgradeAgainst(fields, c.announced, kInstalled, arch, &error))
        << error;
    // The error text is compared only on refusal; an accepted case makes no claim about it.
    if (!c.accepted) {
      EXPECT_NE(std::string::npos, error.find(c.error)) << error;
    }
  }
}

TEST(DebCheckTest, ScriptRewritesVersionAndVerIni) {
  TempDir tmp;
  const std::string arch = jrn::updater::DpkgArchitecture();
  // The script is given the upstream version "2.0" and is expected to write the Debian version
  // "2.0-1", adding the revision itself.
  const std::string deb = MakeVariant(tmp, BuildBaseDeb(tmp, arch), "2.0", {}, "two");
  DebFields fields;
  std::string error;
  ASSERT_TRUE(jrn::updater::ReadDebFields(deb, &fields, &error)) << error;
  EXPECT_EQ("dovuvuzi", fields.package);
  EXPECT_EQ("2.0-1", fields.version);
  EXPECT_EQ(arch, fields.architecture);
  // Unpacks the data part to show that ver.ini inside the package was rewritten, not only the
  // control field.
  ASSERT_EQ(0, RunTool({"/usr/bin/dpkg-deb", "-x", deb, tmp.File("x")}));
  EXPECT_EQ("[basic]\nver=2.0\n", ReadFileBytes(tmp.File("x/usr/lib/dovuvuzi/Config/ver.ini")));
  // Bad arguments are refused before anything is made.
  EXPECT_NE(0, RunTool({jrn::test::PackageToolsDir() + "/make-update-deb.sh", deb, "2.0;x",
                        tmp.File("bad.deb")}));
  // A version that does not start with a digit is refused as well, just like the shell characters
  // in "2.0;x".
  EXPECT_NE(0, RunTool({jrn::test::PackageToolsDir() + "/make-update-deb.sh", deb, "v2",
                        tmp.File("bad.deb")}));
}

TEST(DebCheckTest, NoInstalledPackageOrArchitectureIsRefused) {
  // Aggregate order is package, version, architecture; the package itself would pass, so each
  // refusal below comes from the empty argument alone.
  DebFields fields{"dovuvuzi", "1.0.0.2-1", "amd64"};
  std::string error;
  // An empty installed version means the package is not installed, and the check refuses rather
  // than treating the upgrade as newer than nothing.
  EXPECT_FALSE(jrn::updater::CheckDebUpgradeAgainst(fields, "1.0.0.2", "", "amd64", &error));
  EXPECT_NE(std::string::npos, error.find("not installed")) << error;
  // The same error string is reused; the earlier "not installed" text is overwritten by the
  // architecture refusal.
  EXPECT_FALSE(jrn::updater::CheckDebUpgradeAgainst(fields, "1.0.0.2", kInstalled, "", &error));
  EXPECT_NE(std::string::npos, error.find("architecture")) << error;
}

// Cases trace the rule: drop everything up to the first colon (the epoch) and everything after the
// last hyphen (the revision), so "1.0-rc-2" keeps "1.0-rc" and a bare "1.0" is unchanged.
TEST(DebCheckTest, UpstreamVersionDropsEpochAndRevision) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"1.0.0.2-1", "1.0.0.2"}, {"2:1.0-3", "1.0"}, {"1.0", "1.0"},
               {"1.0-rc-2", "1.0-rc"}, {"1:2.0", "2.0"}};
  for (const auto& c : cases) EXPECT_EQ(c.out, jrn::updater::UpstreamVersion(c.in)) << c.in;
}

// Run as root, the updater starts the helper itself, with the package's
// path as its one argument; the helper's own failures keep their codes.
TEST(DebCheckTest, RootRunsTheHelperDirectly) {
  // GTEST_SKIP returns from the test, so nothing below runs without root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir tmp;
  const std::string record = tmp.File("record");
  // The helper writes each argument followed by "|", so a path handed over as one argument reads
  // back as exactly the path plus one "|", while a split path would show several pieces.
  const std::string ok = tmp.Write("ok.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record +
                                                "'\nexit 0\n");
  const std::string refuse = tmp.Write("refuse.sh", "#!/bin/sh\nexit 3\n");
  // Both scripts are made executable, because InstallDebThrough starts them as programs.
  chmod(ok.c_str(), 0755);
  chmod(refuse.c_str(), 0755);
  // The space and semicolon in this name would split it or end a command if it went through a
  // shell, so the record check shows it arrives as one argument.
  const std::string deb = tmp.File("a b; c.deb");
  std::string error;
  EXPECT_TRUE(jrn::updater::InstallDebThrough(ok, deb, &error)) << error;
  EXPECT_EQ(deb + "|", ReadFileBytes(record));
  EXPECT_FALSE(jrn::updater::InstallDebThrough(refuse, deb, &error));
  // The helper's own exit code 3 is kept and reported in the error text.
  EXPECT_EQ("the update helper failed with exit code 3", error);
  // A relative package path is refused even with a helper that would succeed.
  EXPECT_FALSE(jrn::updater::InstallDebThrough(ok, "relative.deb", &error));
  EXPECT_NE(std::string::npos, error.find("absolute")) << error;
}

// Not root: pkexec asks polkit, and no authority (or a dismissed prompt)
// is a plain refusal.
TEST(DebCheckTest, UserWithoutAuthorisationIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  if (access("/usr/bin/pkexec", X_OK) != 0) GTEST_SKIP() << "pkexec is not installed";
  TempDir tmp;
  const std::string helper = tmp.Write("helper.sh", "#!/bin/sh\nexit 0\n");
  chmod(helper.c_str(), 0755);
  // Opens the temporary folder to other users so the child can still reach the helper after it
  // gives up root.
  chmod(tmp.path().c_str(), 0755);
  // The child's gtest results would not reach the parent, so the child reports its outcome as text
  // through this pipe instead.
  int pipefd[2];
  ASSERT_EQ(0, pipe(pipefd));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child only writes, so it closes its copy of the read end.
    close(pipefd[0]);
    // The group must be changed before the user, because after setuid the process could no longer
    // change its group; if either call fails, the child writes nothing and the final comparison
    // fails on empty text.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    std::string error;
    bool ok = jrn::updater::InstallDebThrough(helper, tmp.File("x.deb"), &error);
    // "ok:" or "no:" followed by the error, so the parent can check both the result and the
    // message in one comparison.
    std::string said = (ok ? "ok:" : "no:") + error;
    ssize_t ignored = write(pipefd[1], said.data(), said.size());
    (void)ignored;
    // _exit leaves at once, without running atexit handlers or flushing stdio buffers inherited
    // from the test process.
    _exit(0);
  }
  // The parent must close its own write end, or read would never see end of file and would block
  // after the child exits.
  close(pipefd[1]);
  std::string said;
  char buf[256];
  // Reads until end of file or an error, so a result written in several pieces is still joined.
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof(buf))) > 0;) said.append(buf, n);
  close(pipefd[0]);
  int status = 0;
  // Reaps the child; its exit status is not checked, because the text already shows what happened.
  waitpid(pid, &status, 0);
  EXPECT_EQ("no:the upgrade was not authorised", said);
}

}  // namespace
