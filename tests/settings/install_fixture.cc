/*
 * Builds and removes a throwaway launcher installation for the settings tests. SetUp creates the
 * app's Config folder and points the XDG variables into the temp folder. It then builds a fake
 * executable with an embedded version block and redirects the process's executable path, settings,
 * channel cache, DNS cache and deployment to this install; TearDown resets these. The remaining
 * helpers write the ini files and registry values, and StartPrivateDisplay runs an Xvfb server and
 * exports it as DISPLAY for the whole process.
 */
#include "tests/settings/install_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Common/Utils/ChannelConfig.h"
#include "Common/Utils/DNSUtils.h"
#include "Common/Utils/Deployment.h"
#include "Common/Utils/Utils.h"
#include "Launcher/Logic/AppSettings.h"
#include "base/string_conversions.h"
#include "platform/os/process_list.h"
#include "platform/os/process_spawn.h"
#include "platform/os/registry_store.h"
#include "platform/os/version_resource.h"

namespace jrn::test {

void InstallTest::SetUp() {
  // Creating app/Config up front gives the install its folder even in tests that never write a
  // config file.
  std::filesystem::create_directories(AppDir() + "Config");
  // The XDG variables are set before the settings are reset, so any paths derived from them
  // resolve inside the temp folder rather than the real user's folders.
  setenv("XDG_CONFIG_DIRS", (temp_.path() + "/etc").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (temp_.path() + "/home/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (temp_.path() + "/home/cache").c_str(), 1);
  // The executable must exist with its version block before its path is handed to the settings,
  // which read the version from it.
  MakeExecutable("1.0.0.1419");
  OverrideExecutablePathForTesting(base::Utf8ToWide(ExePath()));
  // The resets come after the path override, so settings and the channel cache start empty and are
  // rebuilt from the fake install.
  ResetSettingsForTesting();
  ChannelConfig::ResetForTesting();
  ConnectSettingsToUtilities();
  CDNSUtils::ResetForTesting();
  SetDeployment(Deployment());
}

void InstallTest::TearDown() {
  ResetSettingsForTesting();
  ChannelConfig::ResetForTesting();
  OverrideExecutablePathForTesting(u"");
  SetDeployment(Deployment());
}

void InstallTest::MakeExecutable(const std::string& file_version) {
  std::filesystem::remove(ExePath());
  std::filesystem::copy_file("/usr/bin/true", ExePath());
  // With an empty version the executable stays a plain copy of /usr/bin/true with no version
  // section.
  if (file_version.empty()) return;
  unsigned a = 0, b = 0, c = 0, d = 0;
  // All four fields are required, e.g. "1.0.0.1419" gives a=1, b=0, c=0, d=1419.
  ASSERT_EQ(std::sscanf(file_version.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d), 4);
  platform::VersionBlockSpec spec;
  spec.fixed.dwSignature = 0xFEEF04BD;
  spec.fixed.dwStrucVersion = 0x00010000;
  // Each pair of fields packs into one 32-bit word: for 1.0.0.1419, MS = (1 << 16) | 0 =
  // 0x00010000 and LS = (0 << 16) | 1419 = 0x0000058B.
  spec.fixed.dwFileVersionMS = spec.fixed.dwProductVersionMS = (a << 16) | b;
  spec.fixed.dwFileVersionLS = spec.fixed.dwProductVersionLS = (c << 16) | d;
  spec.tables.push_back({0x0804, 1200, {{u"FileVersion", base::Utf8ToWide(file_version).str()}}});
  const std::vector<uint8_t> block = platform::BuildVersionBlock(spec);
  const std::string block_file = temp_.Write("version.bin",
                                             std::string(block.begin(), block.end()));
  // The build embeds the block the same way: an ELF section of its own.
  platform::PROCESS_INFORMATION info;
  // objcopy adds the block as a section marked alloc,readonly; the copy is edited in place.
  ASSERT_TRUE(platform::SpawnProcess(
      {"/usr/bin/objcopy", "--add-section", ".jrn_version=" + block_file,
       "--set-section-flags", ".jrn_version=alloc,readonly", ExePath()},
      "", false, &info));
  // Waits up to 20 s and requires exit code 0, so a failed objcopy stops the test here.
  ASSERT_EQ(platform::WaitForChild(info.dwProcessId, 20000), 0);
}

void InstallTest::WriteConfig(const std::string& text) {
  temp_.Write("app/Config/config.ini", text);
}

void InstallTest::WriteVer(const std::string& text) { temp_.Write("app/Config/ver.ini", text); }

void InstallTest::SetRegistry(const std::u16string& name, const std::u16string& value) {
  platform::RegistryHandle key = nullptr;
  // The settings key is opened for writing (the true argument) under HKEY_LOCAL_MACHINE of the
  // registry store.
  ASSERT_EQ(platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, SettingsRegistryKey().str(), true,
                                 &key),
            0);
  ASSERT_EQ(platform::RegSetString(key, name, value), 0);
  platform::RegCloseKey(key);
}

std::string InstallTest::RegistryFile() const {
  // Returns the on-disk file that backs the settings key, so tests can inspect or remove it
  // directly.
  return platform::RegistryFilePath(platform::HKEY_LOCAL_MACHINE, SettingsRegistryKey().str());
}

// With -displayfd, Xvfb picks a free display number and writes it, followed by a newline, to the
// given descriptor.
bool StartPrivateDisplay(const char* geometry) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  platform::PROCESS_INFORMATION info;
  if (!platform::SpawnProcess({"/usr/bin/Xvfb", "-displayfd", std::to_string(pipe_fds[1]),
                               "-screen", "0", geometry, "-nolisten",
                               "tcp"},
                              "", true, &info))
    return false;
  // The parent closes its copy of the write end, so the read loop below sees end-of-file if Xvfb
  // exits without reporting a number instead of blocking.
  close(pipe_fds[1]);
  std::string number;
  char c = 0;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipe_fds[0]);
  // No digits read means Xvfb did not report a display.
  if (number.empty()) return false;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  // A static is used so the capture-less lambda given to atexit can reach the pid; it is
  // initialized only on the first call.
  static const uint32_t pid = info.dwProcessId;
  // At process exit Xvfb is killed and reaped, waiting up to 5 s.
  atexit([] {
    platform::KillProcess(pid);
    platform::WaitForChild(pid, 5000);
  });
  return true;
}

}  // namespace jrn::test
