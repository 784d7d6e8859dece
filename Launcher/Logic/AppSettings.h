// The launcher's settings: "Config/config.ini" [app] and "Config/ver.ini"
// [basic] beside the executable, the registry key "Software\<base name>"
// and the executable's own version block. When the executable's folder is
// not writable (an installed package), config.ini writes go to a per-user
// copy in GetUserConfigDirW() + "Config/", read in preference once it exists.
//
// Locks: GetVersion, GetChannel and GetMainUrl share the settings lock;
// InitConfigPaths has its own. The channel-configuration lock is taken
// before the settings lock. Every function may run on any thread.
#ifndef LAUNCHER_LOGIC_APP_SETTINGS_H_
#define LAUNCHER_LOGIC_APP_SETTINGS_H_

#include "base/string_a.h"
#include "base/string_w.h"

using jrn::base::StringA;
using jrn::base::StringW;

// Fills the config.ini (installed and per-user) and ver.ini paths once per
// process.
void InitConfigPaths();
// config.ini as settings read it: the per-user copy once it exists, else
// the installed file.
StringW ConfigFileToRead();
// config.ini as settings write it: the installed file when writable, else
// the per-user copy, made from the installed one when missing.
StringW ConfigFileToWrite();
// Start-up check: a channel and a version (text after the last '.') must
// be configured; otherwise an error box and false.
bool CheckConfigFiles();

// Cached on first non-empty result.
StringW GetVersion();
StringW GetChannel();
// Hands the common utilities what they read from the settings (the
// channel configuration's channel and version). First thing at start,
// and in tests that ask the channel.
void ConnectSettingsToUtilities();
StringW GetMainUrl();  // the deployment's web-client address when unset

// config.ini [app] |name|, else the registry value.
StringW GetFieldByName(const StringW& name);
// Writes config.ini [app] (when the paths are set) and the registry value.
// Cached getters keep what they returned first.
void SetFieldByName(const StringW& name, const StringW& value);
StringW GetLogo();
StringW GetSetupName();
StringW GetLastModify();
void SetLastModify(const StringW& value);

// ProductDisplayName while the channel is in review, else "Description"
// (ProductDisplayName when empty). Recomputed on every call.
StringW GetDescription();
// The same for a review mode decided by the caller.
StringW GetDescription(bool in_review);
StringW GetProductDisplayName();   // from the deployment configuration
StringW GetPlatformWebAddress();   // PLATFORM_WEB_ADDRESS, likewise

// Integer switches of config.ini [app]: on only when exactly 1.
bool IsTestMode();   // "test", default 0
bool UseHttpDns();   // "use_httpdns", default 1
bool UseOsrWindow(); // "use_osr_window", default 0

// Width and height floored at 1400 x 850 and fitted to the screen;
// |small_screen| is set (never cleared) when the screen is below 1400 x 850.
void GetWindowSize(int& width, int& height, bool& small_screen);
// $XDG_CACHE_HOME/DovuVuzi/htmlcache (ANSI code page), created when
// missing; no trailing '/'.
StringA GetHtmlCacheDir();
// Cookies, local storage and IndexedDB: "<XDG data folder>/DovuVuzi/webdata"
// (UTF-8), so that clearing caches keeps the user's logins. Not created
// here: the engine moves an earlier version's data into it.
std::string GetWebsiteDataDir();

// -1, 0 or 1: more dot-separated parts wins; else the first part that
// differs as text decides by value ("01" vs "1" gives -1). A part's value
// is its leading decimal digits (none: 0), compared at any length.
int CompareVersion(const StringA& a, const StringA& b);

// The registry sub-key: "Software\" + GetExeBaseName().
StringW SettingsRegistryKey();

// Forgets caches and configuration paths (tests only).
void ResetSettingsForTesting();

#endif  // LAUNCHER_LOGIC_APP_SETTINGS_H_
