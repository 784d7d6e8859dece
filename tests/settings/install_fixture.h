// A launcher installation in a temp folder: an executable file with a real
// version block, its Config/ files, the registry store and the XDG folders,
// all pointed at by the process's settings.
#ifndef TESTS_SETTINGS_INSTALL_FIXTURE_H_
#define TESTS_SETTINGS_INSTALL_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace jrn::test {

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Folder of the fake executable, with a final '/'.
  std::string AppDir() const { return temp_.path() + "/app/"; }
  std::string ExePath() const { return AppDir() + "DovuVuzi"; }
  // An empty |version| leaves the executable without a version block.
  void MakeExecutable(const std::string& file_version);
  void WriteConfig(const std::string& text);  // Config/config.ini
  void WriteVer(const std::string& text);     // Config/ver.ini
  void SetRegistry(const std::u16string& name, const std::u16string& value);
  std::string RegistryFile() const;

  TempDir temp_;
};

// A private Xvfb with one screen of |geometry| ("1920x1080x24"), made the
// process's DISPLAY; stopped at exit. Call before anything opens GDK.
bool StartPrivateDisplay(const char* geometry);

}  // namespace jrn::test

#endif  // TESTS_SETTINGS_INSTALL_FIXTURE_H_
