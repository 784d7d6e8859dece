// Process, folder, text, icon and screen helpers of the launcher.
// Folder getters cache their first result for the life of the process;
// InitPaths fills every cache from the start-up thread before other threads
// run, after which they are only read. Callable from any thread otherwise.
#ifndef COMMON_UTILS_UTILS_H_
#define COMMON_UTILS_UTILS_H_

#include <cstdint>
#include <vector>

#include "base/string_a.h"
#include "base/string_w.h"
#include "platform/icon/icon_file.h"
#include "platform/os/process_spawn.h"

using jrn::base::StringA;
using jrn::base::StringW;
using jrn::platform::HICON;
using jrn::platform::PROCESS_INFORMATION;

// Processes. Image names compare without case; a name given with ".exe"
// also matches the Linux program without it ("Update.exe" ~ "Update").
uint32_t FindProcessIdByName(const StringW& exe_name);  // 0 when none runs
std::vector<uint32_t> FindProcessIdsByName(const StringW& exe_name);
StringW GetProcessImagePath(uint32_t pid);  // empty (and logged) on failure
StringW GetProcessPathByName(const StringW& exe_name);
// Ends |pid| at once (exit code irrelevant on Linux: SIGKILL).
bool TerminateProcessById(uint32_t pid);
uint32_t GetCurrentProcessIdValue();

// Starts a Windows-form command line ("\"<dir>/Update.exe\" -a:b ...").
// The line is split by CommandLineToArgvW's rules and started with an
// argument vector, never through a shell; the working folder is the
// program's folder. A program named "X.exe" that does not exist runs as "X"
// (the Linux name of the same program). Cut at 259 units, like the
// launcher's 260-unit buffer. Leaves the error in platform::GetLastError.
bool StartProcess(const StringW& command_line, PROCESS_INFORMATION* info,
                  bool inherit_handles);
// CommandLineToArgvW's splitting rules (quotes, backslash runs).
std::vector<StringW> SplitCommandLine(const StringW& command_line);

// Paths. Folders carry a final '/' where noted.
StringW GetModuleDirW();  // executable's folder + '/'
StringA GetModuleDirA();  // the same in the ANSI code page
StringW GetExePath();
StringW GetExeFileName();
StringW GetExeBaseName();    // up to the first ".exe" (case-sensitive)
StringW GetWindowsDir();     // the system's own folder: "/usr"
StringW GetMsiexecPath();    // the system package installer
StringW GetAppDataDir();     // $XDG_CONFIG_HOME, default ~/.config
StringW GetLocalAppDataDir();  // $XDG_CACHE_HOME + '/', default ~/.cache/
StringW GetDesktopDir(bool common);
StringW GetDocumentsDir();   // + '/'
// Creates every missing folder of |path| up to its last '/' ('\' counts as
// '/'); text after the last separator is not created.
bool CreateDirectories(const StringW& path);
// Where logs, "Data/", "Tools/", dumps and settings write-backs go, + '/':
// the executable's folder while this user may write there, else
// $XDG_STATE_HOME/DovuVuzi/ (created 0700). See base/user_data_dir.h.
StringW GetUserDataDirW();
// $XDG_CONFIG_HOME/DovuVuzi/ when the executable's folder is not writable,
// else empty (settings stay in "Config/" beside the executable).
StringW GetUserConfigDirW();
// "Tools/" and "Data/" in GetUserDataDirW(), one level each.
void EnsureAppFolders();
void InitPaths();

// Pieces between occurrences of a non-empty |delimiter|; a trailing empty
// piece is dropped, inner and leading ones kept.
std::vector<StringA> SplitString(const StringA& text, const StringA& delimiter);

// Icons from .ico (or any image gdk-pixbuf reads) at the system icon size.
// Cached per path for the life of the process; failures are not cached.
HICON LoadIconFile(const StringW& path);

// The launcher's activation message 7028 needs no filter change here (the
// per-user message socket checks its peer); always true.
bool AllowActivationMessage(void* window);

// Screen size in physical pixels, from the primary monitor through GDK.
// Window thread (or before the GTK loop runs): GDK is single-threaded.
class CSystemSize {
 public:
  static float GetScaleFactor();
  static bool GetScreenSize(int& width, int& height);      // whole monitor
  static bool GetFullScreenSize(int& width, int& height);  // its work area
  static bool IsLargeScreen();  // above 1920 x 1080 (scaled work area)
};

// Tests and tools run from a folder of their own: they point the
// executable's path (and every folder derived from it) at a prepared file.
// Clears the path caches.
void OverrideExecutablePathForTesting(const StringW& path);
void ResetPathCachesForTesting();

#endif  // COMMON_UTILS_UTILS_H_
