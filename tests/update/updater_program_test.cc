// The real updater program, run as the launcher runs it, in a folder
// installation whose launcher is a small double that records each start.
// Every bad input ends with its clear error in the updater's log, nothing
// installed, the version put off (so the launcher does not hand over again
// for it) and the installed launcher started. No display: the updater
// then works without its window and gives up by itself.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Utils/UpdateState.h"
#include "base/md5_hex.h"
#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/support/launcher_install.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using jrn::standins::Fault;
using jrn::standins::PlatformServer;
using jrn::standins::Reply;
using jrn::standins::UpdateFileFault;

constexpr char kOld[] = "1.0.0.1";
constexpr char kNew[] = "1.0.0.2";
constexpr char kPackage[] = "next.tar.gz";
// Starts are recorded with the version of the folder they ran from.
constexpr char kLauncherDouble[] =
    "#!/bin/sh\nsed -n 's/^ver=//p' Config/ver.ini >>\"$JRN_LAUNCHER_STARTS\"\n";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class UpdaterProgramTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(jrn::standins::StandardServerOptions()));
    dir_.Write("install/DovuVuzi", kLauncherDouble);
    fs::permissions(Install("DovuVuzi"), fs::perms::owner_all);
    fs::copy_file(jrn::test::BuildFolder() + "/Update", Install("Update"));
    dir_.Write("install/Config/ver.ini", std::string("[basic]\nver=") + kOld + "\n");
    dir_.Write("install/Config/config.ini", "[app]\nchannel=tests\n");
    for (const char* folder : {"run", "home", "updates"}) jrn::test::MakePrivateFolder(dir_.File(folder));
    WriteDeployment(server_.UpdateSigningPublicKeyHex());
    MakeArchive(kNew, kPackage);
    server_.ServeUpdateFiles(dir_.File("updates"));
    update_state::SetFolderForTesting(dir_.File("home/.local/state/DovuVuzi/update/"));
  }
  void TearDown() override { update_state::SetFolderForTesting(""); }

  std::string Install(const std::string& name) const { return dir_.File("install/" + name); }

  void WriteDeployment(const std::string& signing_key) {
    jrn::test::DeploymentOptions options;
    options.update_signing_key = signing_key;
    jrn::test::WriteDeployment(dir_, jrn::test::DeploymentIni(server_, options));
  }

  void MakeArchive(const std::string& version, const std::string& name) {
    const std::string command = std::string(JRN_UPDATE_PACKAGE_TOOLS) +
                                "/make-update-archive.sh '" + dir_.File("install") + "' " +
                                version + " '" + dir_.File("updates/" + name) + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // Runs the updater as the launcher would for |version| at |url| with
  // |md5|; its exit code.
  int RunUpdater(const std::string& version, const std::string& url, const std::string& md5,
                 rlim_t file_size_limit = RLIM_INFINITY) {
    const std::vector<std::string> argv = {
        Install("Update"), "-hwnd:0", "-channel:tests", std::string("-ver:") + kOld,
        "-exename:DovuVuzi", "-quitmsgid:2135", "-url:https://www.platform.test/",
        "-prod:Tests", "-newver:" + version, "-downloadurl:" + url, "-md5:" + md5};
    std::vector<std::string> env = jrn::test::LauncherEnvironment(
        dir_, {"JRN_LAUNCHER_STARTS=" + dir_.File("starts.txt")}, /*with_display=*/false);
    // A sanitizer build's updater runs under the suite's own options.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
    const pid_t child = fork();
    if (child == 0) {
      const rlimit limit{file_size_limit, file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
      if (chdir(dir_.File("install").c_str()) != 0) _exit(126);
      std::vector<char*> args, envp;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      args.push_back(nullptr);
      envp.push_back(nullptr);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  std::string Url(const std::string& name = kPackage) const {
    return server_.UpdateFileUrl(jrn::standins::kApiHost, name);
  }
  std::string Md5(const std::string& name = kPackage) const {
    return jrn::base::Md5Hex(jrn::test::ReadFileBytes(dir_.File("updates/" + name)));
  }
  std::string Log() const { return jrn::test::ReadFileBytes(Install("Update_log01.txt")); }
  // The launcher starts the double saw, one version a line, once there are
  // |lines| of them (the updater does not wait for the launcher it starts).
  std::string Starts(size_t lines = 1) const {
    std::string starts;
    for (int i = 0; i < 400; ++i) {
      starts = jrn::test::ReadFileBytes(dir_.File("starts.txt"));
      if (static_cast<size_t>(std::count(starts.begin(), starts.end(), '\n')) >= lines) break;
      usleep(25 * 1000);
    }
    return starts;
  }

  // Nothing installed, nothing left beside the installation, the version
  // put off, the installed launcher started once.
  void ExpectGaveUp(const std::string& version) {
    EXPECT_TRUE(Contains(jrn::test::ReadFileBytes(Install("Config/ver.ini")),
                         std::string("ver=") + kOld));
    for (const auto& entry : fs::directory_iterator(dir_.File("")))
      EXPECT_EQ(entry.path().filename().string().rfind("install.", 0), std::string::npos)
          << entry.path();
    EXPECT_TRUE(update_state::IsDeferred(version));
    EXPECT_EQ(Starts(), std::string(kOld) + "\n");
    EXPECT_TRUE(Contains(Log(), "Update: starting the current version")) << Log();
  }

  jrn::test::TempDir dir_;
  PlatformServer server_;
};

TEST_F(UpdaterProgramTest, BadInputsAreRefusedWithTheirErrorAndTheCurrentVersionStarts) {
  struct Case {
    const char* name;
    std::function<void(UpdaterProgramTest&, std::string& version, std::string& url,
                       std::string& md5, rlim_t& limit)>
        arrange;
    const char* error;
  } cases[] = {
      {"a wrong MD5",
       [](auto&, auto&, auto&, std::string& md5, auto&) {
         md5 = "0123456789abcdef0123456789abcdef";
       },
       "MD5"},
      {"a signature by another key",
       [](UpdaterProgramTest& t, auto&, auto&, auto&, auto&) {
         t.WriteDeployment(std::string(64, 'a'));
       },
       "signature"},
      {"a download cut short every time",
       [](UpdaterProgramTest& t, auto&, auto&, auto&, auto&) {
         UpdateFileFault fault;
         fault.fault = Fault::kCutAfter;
         fault.bytes = 100;
         t.server_.SetUpdateFileFault(fault);
       },
       "broke off too often"},
      {"a huge Content-Length",
       [](UpdaterProgramTest& t, auto&, auto&, auto&, auto&) {
         UpdateFileFault fault;
         fault.fault = Fault::kClaimLength;
         fault.bytes = size_t(8) << 30;
         t.server_.SetUpdateFileFault(fault);
       },
       "larger than the allowed"},
      {"a redirect to another host",
       [](UpdaterProgramTest& t, auto&, auto&, auto&, auto&) {
         UpdateFileFault fault;
         fault.status = 302;
         fault.location = "https://elsewhere.example/next.tar.gz";
         t.server_.SetUpdateFileFault(fault);
       },
       "redirected to elsewhere.example"},
      {"a server error",
       [](UpdaterProgramTest& t, auto&, auto&, auto&, auto&) {
         UpdateFileFault fault;
         fault.status = 500;
         t.server_.SetUpdateFileFault(fault);
       },
       "status 500"},
      {"a link planted as the download folder",
       [](UpdaterProgramTest& t, auto&, auto&, auto&, auto&) {
         fs::create_directories(t.dir_.File("elsewhere"));
         fs::create_directories(t.dir_.File("home/.local/state/DovuVuzi/update"));
         fs::create_directory_symlink(t.dir_.File("elsewhere"),
                                      t.dir_.File("home/.local/state/DovuVuzi/update/download"));
       },
       "download folder"},
      {"a full disk",
       [](auto&, auto&, auto&, auto&, rlim_t& limit) { limit = 64 * 1024; },
       "larger than this system allows"},
      {"a package of another version",
       [](UpdaterProgramTest& t, std::string& version, auto&, auto&, auto&) {
         version = "1.0.0.3";  // the archive says 1.0.0.2
       },
       "1.0.0.3"},
      {"a package that is no archive",
       [](UpdaterProgramTest& t, auto&, std::string& url, std::string& md5, auto&) {
         t.dir_.Write("updates/junk.tar.gz", std::string(5000, 'j'));
         url = t.Url("junk.tar.gz");
         md5 = t.Md5("junk.tar.gz");
       },
       "archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    fs::remove_all(dir_.File("home"));
    fs::remove_all(dir_.File("elsewhere"));
    fs::remove(dir_.File("starts.txt"));
    fs::remove(Install("Update_log01.txt"));
    jrn::test::MakePrivateFolder(dir_.File("home"));
    update_state::SetFolderForTesting(dir_.File("home/.local/state/DovuVuzi/update/"));
    server_.SetUpdateFileFault({});
    WriteDeployment(server_.UpdateSigningPublicKeyHex());
    std::string version = kNew, url = Url(), md5 = Md5();
    rlim_t limit = RLIM_INFINITY;
    c.arrange(*this, version, url, md5, limit);
    EXPECT_EQ(RunUpdater(version, url, md5, limit), 1) << Log();
    EXPECT_TRUE(Contains(Log(), std::string("Update failed: ")) && Contains(Log(), c.error))
        << c.error << "\n" << Log();
    ExpectGaveUp(version);
  }
}

// A new version that never shows its window (the double ends at once):
// the old folder is switched back and started.
TEST_F(UpdaterProgramTest, ANewVersionThatDoesNotComeUpIsSwitchedBack) {
  EXPECT_EQ(RunUpdater(kNew, Url(), Md5()), 1) << Log();
  EXPECT_TRUE(Contains(Log(), "Update: installing")) << Log();
  EXPECT_TRUE(Contains(Log(), "ended before its window")) << Log();
  // The new one ran once, then the old one again from the same place.
  EXPECT_EQ(Starts(2), std::string(kNew) + "\n" + kOld + "\n");
  EXPECT_TRUE(Contains(jrn::test::ReadFileBytes(Install("Config/ver.ini")),
                       std::string("ver=") + kOld));
  EXPECT_TRUE(update_state::IsDeferred(kNew));
}

}  // namespace
