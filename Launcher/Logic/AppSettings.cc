/*
 * Reads and writes the launcher's settings from three places: config.ini beside the executable (or
 * a per-user copy of it when that folder is not writable), ver.ini, and a registry key named after
 * the executable. InitConfigPaths fixes the three paths once under their own lock. Readers switch
 * to the per-user copy once it exists, and the first write creates that copy from the installed
 * file. Version, channel and main address are cached under one lock, and logo, setup name and
 * last-modify under a second. An empty result is never cached and is looked up again on the next
 * call. Window sizing, version comparison and the web data folders are also handled here.
 */
#include "Launcher/Logic/AppSettings.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "Common/Utils/ChannelConfig.h"
#include "Common/Utils/Deployment.h"
#include "Common/Utils/Utils.h"
#include "Launcher/Logic/ErrorBox.h"
#include "base/file_info.h"
#include "base/ini.h"
#include "base/logging.h"
#include "base/string_conversions.h"
#include "platform/os/file_system.h"
#include "platform/os/last_error.h"
#include "platform/os/private_files.h"
#include "platform/os/profile_file.h"
#include "platform/os/registry_store.h"
#include "platform/os/user_folders.h"

using jrn::base::StringA;
using jrn::base::StringW;

namespace {

// The file version of development builds. For such builds ComputeVersion takes ver.ini or the
// registry instead of the file.
constexpr char16_t kDevelopmentBuild[] = u"1.0.0.200";
// The lower bounds for the configured window size. A screen below them marks small_screen, and the
// small sizes then replace any side that does not fit.
constexpr int kMinWidth = 1400;
constexpr int kMinHeight = 850;
constexpr int kSmallWidth = 1200;
constexpr int kSmallHeight = 650;

// Filled once by InitConfigPaths and read only under its lock, through CurrentConfigFiles and
// VerPath.
struct ConfigPaths {
  std::mutex lock;
  bool initialised = false;
  StringW config;       // the installed (or beside-the-executable) file
  StringW user_config;  // the per-user copy; empty when config is writable
  StringW ver;
};

ConfigPaths& Paths() {
  static ConfigPaths paths;
  return paths;
}

// Guards the version, channel and main-address caches.
std::mutex& SettingsLock() {
  static std::mutex lock;
  return lock;
}

struct Caches {
  StringW version, channel, main_url;
  std::mutex field_lock;  // the field caches' strings, not their fill
  StringW logo, setup_name, last_modify;
};

Caches& Cache() {
  static Caches caches;
  return caches;
}

struct ConfigFiles {
  StringW config, user_config;
};

ConfigFiles CurrentConfigFiles() {
  std::lock_guard<std::mutex> hold(Paths().lock);
  return {Paths().config, Paths().user_config};
}

// The file settings are read from: the per-user copy once it exists.
StringW ConfigPath() {
  // The paths are copied under the lock, and the disk check runs outside it.
  const auto [config, user_config] = CurrentConfigFiles();
  if (!user_config.IsEmpty() &&
      jrn::platform::PathExists(jrn::base::WideToUtf8(user_config).str()))
    return user_config;
  return config;
}

// The file settings are written to. The per-user copy starts as a copy of
// the installed file, so its other keys (channel, main_url) still read.
StringW WritableConfigPath() {
  const auto [config, user_config] = CurrentConfigFiles();
  if (user_config.IsEmpty()) return config;
  namespace fs = std::filesystem;
  const fs::path target = jrn::base::WideToUtf8(user_config).str();
  std::error_code ec;
  if (!fs::exists(target, ec)) {
    CreateDirectories(user_config);
    // Makes the per-user folder that holds "Config/" owner-only. The error code is ignored
    // throughout, and user_config is returned even when the copy fails.
    fs::permissions(target.parent_path().parent_path(), fs::perms::owner_all,
                    fs::perm_options::replace, ec);
    fs::copy_file(jrn::base::WideToUtf8(config).str(), target, ec);
    // An installed file may be read-only; its copy is the user's.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::add, ec);
  }
  return user_config;
}

StringW VerPath() {
  std::lock_guard<std::mutex> hold(Paths().lock);
  return Paths().ver;
}

// An empty path reads as empty, like a profile call on an empty buffer.
StringW ReadIni(const StringW& path, const char16_t* section, const char16_t* key) {
  if (path.IsEmpty()) return StringW();
  StringW value;
  jrn::base::Ini(path).Read(section, key, value);
  return value;
}

// The platform's GetPrivateProfileInt, the one reader of integer values
// (sign, decimal or "0x" digits; the default when absent or empty).
unsigned ReadIniInt(const StringW& path, const char16_t* key, unsigned fallback) {
  if (path.IsEmpty()) return fallback;
  return jrn::platform::GetPrivateProfileInt(u"app", key, static_cast<int>(fallback),
                                             jrn::base::WideToUtf8(path).str());
}

StringW ReadRegistry(const StringW& name, bool log_failure) {
  jrn::platform::RegistryHandle key = nullptr;
  if (jrn::platform::RegOpenKey(jrn::platform::HKEY_LOCAL_MACHINE,
                                SettingsRegistryKey().str(), false, &key) != 0)
    return StringW();
  StringW value;
  jrn::platform::RegistryType type = jrn::platform::REG_NONE;
  uint32_t size = 0;
  // The first query asks only for the size in bytes. A value that is not a string is turned into
  // ERROR_INVALID_DATATYPE and read as empty.
  long error = jrn::platform::RegQueryValue(key, name.str(), &type, nullptr, &size);
  if (error == 0 && type != jrn::platform::REG_SZ) error = jrn::platform::ERROR_INVALID_DATATYPE;
  if (error == 0 && size >= sizeof(char16_t)) {
    // A size of 12 bytes gives 6 units. Text is taken up to its first NUL, so a stored terminator
    // is dropped.
    std::u16string buffer(size / sizeof(char16_t), u'\0');
    error = jrn::platform::RegQueryValue(key, name.str(), &type, buffer.data(), &size);
    if (error == 0) value = StringW(buffer.c_str());
  }
  jrn::platform::RegCloseKey(key);
  // A failure is logged only when nothing was read. The code is set as the last error first so
  // that LOG_LASTERROR reports it, using not-found when the query succeeded without giving usable
  // text.
  if (value.IsEmpty() && log_failure) {
    jrn::platform::SetLastError(static_cast<unsigned long>(
        error != 0 ? error : static_cast<long>(jrn::platform::ERROR_FILE_NOT_FOUND)));
    LOG_LASTERROR(INFO) << "GetFieldByName Failed: " << jrn::base::WideToUtf8(name).str();
  }
  return value;
}

StringW ComputeVersion() {
  // The three sources are the registry's Publish value, ver.ini and the executable's file version.
  const StringW published = ReadRegistry(u"Publish", false);
  InitConfigPaths();
  const StringW configured = ReadIni(VerPath(), u"basic", u"ver");
  StringW file;
  jrn::base::FileInfo info;
  if (info.Load(GetExePath())) file = info.GetFileVersionText();

  if (file == StringW(kDevelopmentBuild))
    return configured.IsEmpty() ? published : configured;
  const StringA p = jrn::base::WideToMultiByte(published, jrn::base::CP_ACP);
  const StringA c = jrn::base::WideToMultiByte(configured, jrn::base::CP_ACP);
  const StringA f = jrn::base::WideToMultiByte(file, jrn::base::CP_ACP);
  // The file version wins if either recorded version is older than it, or if the two recorded
  // versions differ. Publish 2.0.5, ver 2.0.5 and file 2.0.3 give 2.0.5, while Publish 2.0.5, ver
  // 2.0.4 and file 2.0.3 give 2.0.3.
  if (CompareVersion(p, f) < 0) return file;
  if (CompareVersion(c, f) < 0) return file;
  if (p == c) return published;
  return file;
}

// Leading decimal digits without leading zeros ("007x" -> "7", "" -> "0").
std::string NumericPart(const std::string& part) {
  size_t end = 0;
  while (end < part.size() && part[end] >= '0' && part[end] <= '9') ++end;
  size_t start = 0;
  while (start < end && part[start] == '0') ++start;
  // All-zero parts also give "0", so "00" and "0" compare equal.
  return start == end ? std::string("0") : part.substr(start, end - start);
}

// The lookup runs outside field_lock so that file and registry reads do not hold it. If two
// threads race, the first value stored is kept and both return it.
StringW CachedField(StringW Caches::*slot, const char16_t* name) {
  Caches& caches = Cache();
  {
    std::lock_guard<std::mutex> hold(caches.field_lock);
    if (!(caches.*slot).IsEmpty()) return caches.*slot;
  }
  const StringW value = GetFieldByName(name);
  std::lock_guard<std::mutex> hold(caches.field_lock);
  if ((caches.*slot).IsEmpty()) caches.*slot = value;
  return caches.*slot;
}

}  // namespace

// An executable base name "X" gives "Software\X".
StringW SettingsRegistryKey() { return StringW(u"Software\\") + GetExeBaseName(); }

void InitConfigPaths() {
  ConfigPaths& paths = Paths();
  std::lock_guard<std::mutex> hold(paths.lock);
  if (paths.initialised) return;
  const StringW dir = GetModuleDirW();
  // The installed paths are cut to 259 units; the per-user path is not.
  paths.config = (dir + u"Config/config.ini").Left(259);
  const StringW user_dir = GetUserConfigDirW();
  // Empty when the executable's folder is writable, which makes the installed file the one that is
  // written too.
  paths.user_config = user_dir.IsEmpty() ? StringW() : user_dir + u"Config/config.ini";
  paths.ver = (dir + u"Config/ver.ini").Left(259);
  paths.initialised = true;
}

StringW ConfigFileToRead() {
  InitConfigPaths();
  return ConfigPath();
}

StringW ConfigFileToWrite() {
  InitConfigPaths();
  return WritableConfigPath();
}

bool CheckConfigFiles() {
  InitConfigPaths();
  // Requires a channel in the config file and, in ver.ini, a version whose last dotted part is not
  // empty. Either failure shows an error box and returns false.
  if (ReadIni(ConfigPath(), u"app", u"channel").IsEmpty()) {
    ShowErrorBox(u"渠道配置文件错误，程序即将退出！", u"错误");
    return false;
  }
  const StringW version = ReadIni(VerPath(), u"basic", u"ver");
  const int dot = version.ReverseFind(u'.');
  // With no '.', ReverseFind gives -1 and Mid(0) checks the whole text. So "7" passes, while
  // "1.0." and an empty version fail.
  if (version.Mid(dot + 1).IsEmpty()) {
    ShowErrorBox(u"版本配置文件错误，程序即将退出！", u"错误");
    return false;
  }
  return true;
}

void ConnectSettingsToUtilities() {
  // The channel and version are looked up each time ChannelConfig calls this, not when the source
  // is installed.
  ChannelConfig::SetIdentitySource([](StringA* channel, StringA* version) {
    *channel = jrn::base::WideToMultiByte(GetChannel(), jrn::base::CP_ACP);
    *version = jrn::base::WideToMultiByte(GetVersion(), jrn::base::CP_ACP);
  });
}

StringW GetVersion() {
  std::lock_guard<std::mutex> hold(SettingsLock());
  StringW& cache = Cache().version;
  // Holding SettingsLock here, ComputeVersion takes the paths lock inside InitConfigPaths.
  if (cache.IsEmpty()) cache = ComputeVersion();
  return cache;
}

StringW GetChannel() {
  std::lock_guard<std::mutex> hold(SettingsLock());
  StringW& cache = Cache().channel;
  if (cache.IsEmpty()) {
    InitConfigPaths();
    cache = ReadIni(ConfigPath(), u"app", u"channel");
  }
  return cache;
}

StringW GetMainUrl() {
  std::lock_guard<std::mutex> hold(SettingsLock());
  StringW& cache = Cache().main_url;
  if (cache.IsEmpty()) {
    InitConfigPaths();
    cache = ReadIni(ConfigPath(), u"app", u"main_url");
    // Falls back to the deployment's web client address when the config has none. An empty result
    // from both is looked up again next time.
    if (cache.IsEmpty()) cache = jrn::base::Utf8ToWide(GetDeployment().web_client_url.str());
  }
  return cache;
}

StringW GetFieldByName(const StringW& name) {
  // Config first, then the registry. An empty config value counts as absent, and a registry miss
  // is logged.
  StringW value = ReadIni(ConfigPath(), u"app", name.c_str());
  if (value.IsEmpty()) value = ReadRegistry(name, true);
  return value;
}

void SetFieldByName(const StringW& name, const StringW& value) {
  // Writes both places: the config (creating the per-user copy when needed) and the registry key
  // opened for writing. If the key does not open, the function returns without logging.
  const StringW config = WritableConfigPath();
  if (!config.IsEmpty()) jrn::base::Ini(config).Write(name, value);
  jrn::platform::RegistryHandle key = nullptr;
  if (jrn::platform::RegOpenKey(jrn::platform::HKEY_LOCAL_MACHINE,
                                SettingsRegistryKey().str(), true, &key) != 0)
    return;
  const long error = jrn::platform::RegSetString(key, name.str(), value.str());
  jrn::platform::RegCloseKey(key);
  if (error != 0) {
    jrn::platform::SetLastError(static_cast<unsigned long>(error));
    LOG_LASTERROR(INFO) << "SetFieldByName Failed: " << jrn::base::WideToUtf8(name).str();
  }
}

StringW GetLogo() { return CachedField(&Caches::logo, u"Logo"); }
StringW GetSetupName() { return CachedField(&Caches::setup_name, u"SetupName"); }
StringW GetLastModify() { return CachedField(&Caches::last_modify, u"LastModify"); }
void SetLastModify(const StringW& value) { SetFieldByName(u"LastModify", value); }

StringW GetProductDisplayName() {
  StringW name = GetDeployment().product_display_name;
  return name.IsEmpty() ? GetExeBaseName() : name;
}

StringW GetPlatformWebAddress() {
  return jrn::base::Utf8ToWide(GetDeployment().platform_web_address.str());
}

StringW GetDescription() { return GetDescription(ChannelConfig::IsChecking()); }

StringW GetDescription(bool in_review) {
  // During review the product display name is used, never the configured description.
  if (in_review) return GetProductDisplayName();
  StringW description = GetFieldByName(u"Description");
  return description.IsEmpty() ? GetProductDisplayName() : description;
}

// Flags from the config's "app" section. use_httpdns defaults to on and the others to off, and
// only the value 1 turns a flag on.
bool IsTestMode() { return ReadIniInt(ConfigFileToRead(), u"test", 0) == 1; }
bool UseHttpDns() { return ReadIniInt(ConfigFileToRead(), u"use_httpdns", 1) == 1; }
bool UseOsrWindow() { return ReadIniInt(ConfigFileToRead(), u"use_osr_window", 0) == 1; }

void GetWindowSize(int& width, int& height, bool& small_screen) {
  const StringW config = ConfigPath();
  const unsigned read_height = ReadIniInt(config, u"Height", 0);
  LOG(INFO) << "Height: " << read_height;
  // Each side is raised to its lower bound: a missing or 600 height becomes 850, and 1000 stays.
  unsigned h = read_height > static_cast<unsigned>(kMinHeight) ? read_height : kMinHeight;
  const unsigned read_width = ReadIniInt(config, u"Width", 0);
  LOG(INFO) << "Width: " << read_width;
  unsigned w = read_width > static_cast<unsigned>(kMinWidth) ? read_width : kMinWidth;
  LOG(INFO) << "Get: " << w << "-" << h;

  int screen_width = 0;
  int screen_height = 0;
  CSystemSize::GetScreenSize(screen_width, screen_height);
  // small_screen is only ever set here, never cleared, so callers pass it in as false.
  if (screen_width < kMinWidth || screen_height < kMinHeight) small_screen = true;
  // A side larger than the screen is cut to the screen, or to 1200 x 650 on a small screen. Width
  // 1600 on a 1366 x 768 screen gives a small screen, so the window is 1200 wide and 650 high,
  // since 850 > 768. A failed read gives 0 x 0, so both small sizes apply.
  if (w > static_cast<unsigned>(screen_width > 0 ? screen_width : 0))
    w = small_screen ? kSmallWidth : static_cast<unsigned>(screen_width);
  if (h > static_cast<unsigned>(screen_height > 0 ? screen_height : 0))
    h = small_screen ? kSmallHeight : static_cast<unsigned>(screen_height);
  width = static_cast<int>(w);
  height = static_cast<int>(h);
}

StringA GetHtmlCacheDir() {
  const StringA base = jrn::base::WideToMultiByte(GetLocalAppDataDir(), jrn::base::CP_ACP);
  // GetLocalAppDataDir ends in '/'. The result uses the ANSI code page, and the folder calls use
  // UTF-8 of the same path.
  const StringA result = base + "DovuVuzi/htmlcache";
  // Cookies and local storage live here: the user's alone, also when an
  // earlier version left it open.
  const std::string folder =
      jrn::base::WideToUtf8(GetLocalAppDataDir()).str() + "DovuVuzi/htmlcache";
  // Tightened before creating, so a tree left open by an earlier run becomes private too.
  jrn::platform::TightenPrivateTree(folder);
  jrn::platform::MakePrivateDirectories(folder);
  return result;
}

std::string GetWebsiteDataDir() { return jrn::platform::UserDataDir() + "/DovuVuzi/webdata"; }

int CompareVersion(const StringA& a, const StringA& b) {
  if (a == b) return 0;
  const std::vector<StringA> left = SplitString(a, ".");
  const std::vector<StringA> right = SplitString(b, ".");
  // More dotted parts counts as newer whatever the values, so "2" against "1.0" gives -1. Trailing
  // empty parts are dropped by SplitString, so "1.0." has two parts.
  if (left.size() != right.size()) return left.size() > right.size() ? 1 : -1;
  for (size_t i = 0; i < left.size(); ++i) {
    if (left[i] == right[i]) continue;
    const std::string x = NumericPart(left[i].str());
    const std::string y = NumericPart(right[i].str());
    // Parts compare by their leading digits: longer digit strings are larger, so "1.10" > "1.9".
    // Digit strings of equal length compare as text, which matches numeric order.
    const bool greater = x.size() != y.size() ? x.size() > y.size() : x > y;
    return greater ? 1 : -1;
  }
  return 0;
}

void ResetSettingsForTesting() {
  {
    std::lock_guard<std::mutex> hold(Paths().lock);
    Paths().initialised = false;
    Paths().config.Empty();
    Paths().user_config.Empty();
    Paths().ver.Empty();
  }
  std::lock_guard<std::mutex> hold(SettingsLock());
  Caches& caches = Cache();
  caches.version.Empty();
  caches.channel.Empty();
  caches.main_url.Empty();
  std::lock_guard<std::mutex> fields(caches.field_lock);
  caches.logo.Empty();
  caches.setup_name.Empty();
  caches.last_modify.Empty();
}
