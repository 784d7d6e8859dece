// AppSettings over a real installation folder, ini files, registry store
// and version block.
#include "Launcher/Logic/AppSettings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Common/Utils/Deployment.h"
#include "Common/Utils/Utils.h"
#include "Launcher/Logic/ErrorBox.h"
#include "base/string_conversions.h"
#include "tests/network/log_capture.h"
#include "tests/settings/install_fixture.h"

namespace jrn::test {
namespace {

// Converts wide settings strings to UTF-8 so they compare with narrow literals.
std::string U8(const StringW& text) { return base::WideToUtf8(text).str(); }

// Records each text and caption pair instead of showing a window, so tests can check what would
// have been shown.
class RecordingErrorBox : public ErrorBox {
 public:
  void Show(const StringW& text, const StringW& caption) override {
    shown.emplace_back(U8(text), U8(caption));
  }
  std::vector<std::pair<std::string, std::string>> shown;
};

using AppSettingsTest = InstallTest;

TEST_F(AppSettingsTest, VersionComesFromItsThreeSources) {
  struct Case {
    const char* file;
    const char* ver_ini;      // null: no ver.ini
    const char16_t* publish;  // null: no registry value
    const char* version;
  } cases[] = {
      {"1.0.0.200", "1.0.0.1500", u"1.0.0.1400", "1.0.0.1500"},
      {"1.0.0.200", "", u"1.0.0.1400", "1.0.0.1400"},
      {"1.0.0.1419", "1.0.0.1500", u"1.0.0.1500", "1.0.0.1500"},
      {"1.0.0.1419", "1.0.0.1600", u"1.0.0.1500", "1.0.0.1419"},
      {"1.0.0.1419", "1.0.0.1500", nullptr, "1.0.0.1419"},
      {"1.0.0.1419", "1.0.0.1400", u"1.0.0.1400", "1.0.0.1419"},
      {"1.0.0.1419", nullptr, nullptr, "1.0.0.1419"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " / " + (c.ver_ini ? c.ver_ini : "-"));
    std::filesystem::remove(AppDir() + "Config/ver.ini");
    std::filesystem::remove(RegistryFile());
    MakeExecutable(c.file);
    if (c.ver_ini) WriteVer(std::string("[basic]\nver=") + c.ver_ini + "\n");
    if (c.publish) SetRegistry(u"Publish", c.publish);
    // Clears the cached version so each case reads all three sources again.
    ResetSettingsForTesting();
    EXPECT_EQ(U8(GetVersion()), c.version);
  }
}

TEST_F(AppSettingsTest, VersionIsCachedOnceFoundAndReadAgainWhileEmpty) {
  MakeExecutable("");
  // An empty result is not cached, so the next call reads ver.ini and the registry again.
  EXPECT_EQ(U8(GetVersion()), "");
  WriteVer("[basic]\nver=1.0.0.5\n");
  SetRegistry(u"Publish", u"1.0.0.5");
  EXPECT_EQ(U8(GetVersion()), "1.0.0.5");
  WriteVer("[basic]\nver=9.9.9.9\n");
  // Once a version is found it is kept, and the later ver.ini value is not read.
  EXPECT_EQ(U8(GetVersion()), "1.0.0.5");
}

TEST(CompareVersionTest, FollowsPartsThenValues) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"1.0.0.1419", "1.0.1", 1},  {"1.0.1", "1.0.0.1419", -1}, {"1.2", "1.10", -1},
      {"1.10", "1.2", 1},          {"1.01", "1.1", -1},         {"1.1", "1.01", -1},
      {"", "1.0", -1},             {"1.0", "", 1},              {"1.0.0.1", "1.0.0.1", 0},
      {"", "", 0},                 {"1.0.0.1", "2.0", 1},       {"1.0.", "1.0", 0},
      {"1..2", "1.0.2", -1},       {"1.a", "1.0", -1},          {"1.5a", "1.4b", 1},
      {"1.99999999999999999999", "1.99999999999999999998", 1},
      {"1.0.0.1500", "1.0.0.1419", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareVersion(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

// A config without channel= gives one text, and a bad or missing version gives the other. When
// both files are empty only the first is shown, so the config is checked first. Every box has the
// same caption, and ver=abc passes.
TEST_F(AppSettingsTest, CheckConfigFilesShowsTheMatchingBox) {
  struct Case {
    const char* config;
    const char* ver;
    bool ok;
    const char* text;
  } cases[] = {
      {"[app]\nchannel=c1\n", "[basic]\nver=1.0.0.1\n", true, nullptr},
      {"[app]\nchannel=c1\n", "[basic]\nver=abc\n", true, nullptr},
      {"[app]\n", "[basic]\nver=1.0.0.1\n", false, "渠道配置文件错误，程序即将退出！"},
      {"", "", false, "渠道配置文件错误，程序即将退出！"},
      {"[app]\nchannel=c1\n", "[basic]\nver=1.0.0.\n", false, "版本配置文件错误，程序即将退出！"},
      {"[app]\nchannel=c1\n", "", false, "版本配置文件错误，程序即将退出！"},
  };
  RecordingErrorBox box;
  // The box is global; it is reset to null at the end so later tests log instead.
  SetErrorBox(&box);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.config) + c.ver);
    box.shown.clear();
    WriteConfig(c.config);
    WriteVer(c.ver);
    EXPECT_EQ(CheckConfigFiles(), c.ok);
    if (c.ok) {
      EXPECT_TRUE(box.shown.empty());
    } else {
      ASSERT_EQ(box.shown.size(), 1u);
      EXPECT_EQ(box.shown[0].first, c.text);
      EXPECT_EQ(box.shown[0].second, "错误");
    }
  }
  SetErrorBox(nullptr);
}

TEST_F(AppSettingsTest, WithoutABoxTheRefusalIsLogged) {
  LogCapture::Get().Clear();
  EXPECT_FALSE(CheckConfigFiles());
  // With no box set, the caption and the text are logged, joined by a colon and a space.
  EXPECT_TRUE(LogCapture::Get().Contains("错误: 渠道配置文件错误，程序即将退出！"));
}

TEST_F(AppSettingsTest, FieldsReadConfigFirstThenTheRegistry) {
  WriteConfig("[app]\nLogo=from-ini.ico\n");
  SetRegistry(u"Logo", u"from-registry.ico");
  SetRegistry(u"SetupName", u"setup-from-registry");
  InitConfigPaths();
  EXPECT_EQ(U8(GetFieldByName(u"Logo")), "from-ini.ico");
  // config.ini wins where it has the field; the registry supplies SetupName, which config.ini
  // lacks.
  EXPECT_EQ(U8(GetFieldByName(u"SetupName")), "setup-from-registry");

  LogCapture::Get().Clear();
  EXPECT_EQ(U8(GetFieldByName(u"Description")), "");
  // A registry key that exists without the value is logged as a failure.
  EXPECT_TRUE(LogCapture::Get().Contains("GetFieldByName Failed: Description"));
}

TEST_F(AppSettingsTest, AMissingRegistryKeyIsNotLogged) {
  InitConfigPaths();
  LogCapture::Get().Clear();
  EXPECT_EQ(U8(GetFieldByName(u"Description")), "");
  // With no registry key at all, the empty result is not logged.
  EXPECT_FALSE(LogCapture::Get().Contains("GetFieldByName Failed"));
}

TEST_F(AppSettingsTest, SetFieldWritesBothStoresButCachedGettersKeepTheirValue) {
  WriteConfig("[app]\nchannel=c1\nLastModify=old\n");
  InitConfigPaths();
  EXPECT_EQ(U8(GetLastModify()), "old");
  SetLastModify(u"Tue, 15 Dec 2020 02:40:00 GMT");
  // The getter caches its first value, so the write does not change what it returns.
  EXPECT_EQ(U8(GetLastModify()), "old");

  EXPECT_NE(ReadFileBytes(AppDir() + "Config/config.ini")
                .find("LastModify=Tue, 15 Dec 2020 02:40:00 GMT"),
            std::string::npos);
  // The write keeps the file's other keys, such as channel=c1.
  EXPECT_NE(ReadFileBytes(AppDir() + "Config/config.ini").find("channel=c1"), std::string::npos);
  EXPECT_NE(ReadFileBytes(RegistryFile()).find("Tue, 15 Dec 2020 02:40:00 GMT"),
            std::string::npos);

  ResetSettingsForTesting();
  InitConfigPaths();
  // After a reset the getter reads the new value from the file.
  EXPECT_EQ(U8(GetLastModify()), "Tue, 15 Dec 2020 02:40:00 GMT");
}

TEST_F(AppSettingsTest, AnUnwritableRegistryStillWritesConfig) {
  // No folder can be created under /proc, so writes to the registry store cannot succeed here.
  setenv("XDG_CONFIG_DIRS", "/proc/no-such-dir", 1);
  InitConfigPaths();
  LogCapture::Get().Clear();
  SetFieldByName(u"Description", u"kept");
  EXPECT_NE(ReadFileBytes(AppDir() + "Config/config.ini").find("Description=kept"),
            std::string::npos);
  // The config write still happens, and the failure is not logged.
  EXPECT_FALSE(LogCapture::Get().Contains("SetFieldByName Failed"));
}

// Values are read as integers, and only 1 turns a switch on: "01" and "1abc" read as 1, while
// "11", "-1" and "yes" do not. use_httpdns is on when it is absent or empty.
TEST_F(AppSettingsTest, SwitchesAreOnOnlyAtExactlyOne) {
  struct Case {
    const char* config;
    bool test, httpdns, osr;
  } cases[] = {
      {"[app]\n", false, true, false},
      {"[app]\ntest=1\nuse_httpdns=2\nuse_osr_window=1\n", true, false, true},
      {"[app]\ntest=01\nuse_httpdns=0\nuse_osr_window=yes\n", true, false, false},
      {"[app]\ntest=1abc\nuse_httpdns=-1\nuse_osr_window=11\n", true, false, false},
      {"", false, true, false},
      // The platform's integer rules: hexadecimal after a lower-case "0x"
      // only, and an empty value is the default.
      {"[app]\ntest=0x1\nuse_httpdns=\nuse_osr_window= 0x01\n", true, true, true},
      {"[app]\ntest=0X1\nuse_osr_window=0b1\n", false, true, true},
      {"[app]\ntest=\nuse_httpdns=0x0\nuse_osr_window=0x\n", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    WriteConfig(c.config);
    EXPECT_EQ(IsTestMode(), c.test);
    EXPECT_EQ(UseHttpDns(), c.httpdns);
    EXPECT_EQ(UseOsrWindow(), c.osr);
  }
}

TEST_F(AppSettingsTest, ChannelAndMainUrlAreCached) {
  WriteConfig("[app]\nchannel=c1\nmain_url=https://web.platform.test/\n");
  EXPECT_EQ(U8(GetChannel()), "c1");
  EXPECT_EQ(U8(GetMainUrl()), "https://web.platform.test/");
  WriteConfig("[app]\nchannel=c2\nmain_url=https://other/\n");
  EXPECT_EQ(U8(GetChannel()), "c1");
  // The second write is not seen: channel and main URL keep their first values.
  EXPECT_EQ(U8(GetMainUrl()), "https://web.platform.test/");
}

TEST_F(AppSettingsTest, MainUrlFallsBackToTheDeployment) {
  Deployment deployment;
  deployment.web_client_url = "https://web.platform.test/index.html";
  SetDeployment(deployment);
  WriteConfig("[app]\nchannel=c1\n");
  // With no main_url in the config, the deployment's web client URL is used.
  EXPECT_EQ(U8(GetMainUrl()), "https://web.platform.test/index.html");
}

TEST_F(AppSettingsTest, HtmlCacheFolderIsCreatedUnderTheCacheHome) {
  const std::string expected = temp_.path() + "/home/cache/DovuVuzi/htmlcache";
  EXPECT_FALSE(std::filesystem::exists(expected));
  // The first call creates the folder, and the second returns the same path.
  EXPECT_EQ(GetHtmlCacheDir().str(), expected);
  EXPECT_TRUE(std::filesystem::is_directory(expected));
  EXPECT_EQ(GetHtmlCacheDir().str(), expected);
}

TEST_F(AppSettingsTest, RegistryKeyNamesTheExecutablesBaseName) {
  EXPECT_EQ(U8(SettingsRegistryKey()), "Software\\DovuVuzi");
  // The key uses the executable's base name, and the registry file sits under the temporary
  // folder's etc/Software.
  EXPECT_EQ(RegistryFile(), temp_.path() + "/etc/Software/DovuVuzi.reg");
}

}  // namespace
}  // namespace jrn::test
