// Process, folder, text and icon helpers with real processes and files.
#include "Common/Utils/Utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/string_conversions.h"
#include "platform/os/last_error.h"
#include "platform/os/process_spawn.h"
#include "tests/settings/install_fixture.h"

namespace jrn::test {
namespace {

// UTF-8 form of a wide string, for comparisons and messages.
std::string U8(const StringW& text) { return base::WideToUtf8(text).str(); }
StringW W(const std::string& text) { return base::Utf8ToWide(text); }

// The probe beside this test program.
std::string ProbePath() {
  // /proc/self/exe resolves to this test program; the probe binary sits in the same folder.
  return std::filesystem::canonical("/proc/self/exe").parent_path().string() +
         "/settings_child_probe";
}

// Polls up to 1000 times 10 ms (about 10 s) for the file; the probe writes a .tmp file and renames
// it, so once the name exists its content is complete. Only newline-terminated lines are returned.
std::vector<std::string> WaitForLines(const std::string& file) {
  for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<std::string> lines;
  std::string text = ReadFileBytes(file);
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

using UtilsTest = InstallTest;

TEST_F(UtilsTest, StartProcessPassesArgumentsWithoutAShell) {
  // The probe is copied as "Update" without extension, while the command line names Update.exe, so
  // the test shows ".exe" is dropped when finding the program.
  std::filesystem::copy_file(ProbePath(), AppDir() + "Update");
  const std::string out = temp_.File("args.txt");
  const std::string line = "\"" + AppDir() + "Update.exe\" " + out +
                           " 0 \"two words\" $HOME;ls a\\\"b -quitmsgid:2135";
  platform::PROCESS_INFORMATION info;
  ASSERT_TRUE(StartProcess(W(line), &info, false));
  EXPECT_EQ(platform::WaitForChild(info.dwProcessId, 10000), 7);

  const std::vector<std::string> lines = WaitForLines(out);
  // 8 lines: the working folder, then argv[0] through argv[6]; argv[3] is "0", the probe's sleep
  // in ms.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0] + "/", AppDir());  // working folder: the program's
  EXPECT_EQ(lines[1], AppDir() + "Update");
  EXPECT_EQ(lines[2], out);
  EXPECT_EQ(lines[4], "two words");
  EXPECT_EQ(lines[5], "$HOME;ls");
  EXPECT_EQ(lines[6], "a\"b");
  EXPECT_EQ(lines[7], "-quitmsgid:2135");
}

// A relative program path names a file below the caller's current folder,
// not below the child's working folder.
TEST_F(UtilsTest, StartProcessFindsARelativeProgramFromTheCallersFolder) {
  std::filesystem::copy_file(ProbePath(), AppDir() + "Update");
  const std::string out = temp_.File("relative.txt");
  const std::filesystem::path previous = std::filesystem::current_path();
  // The caller's folder is moved to the temp folder so "app/Update.exe" only resolves from there.
  std::filesystem::current_path(temp_.path());
  platform::PROCESS_INFORMATION info;
  const bool started = StartProcess(W("\"app/Update.exe\" " + out), &info, false);
  // The previous folder is restored before any assertion, so a failure cannot leave the process in
  // the temp folder.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(started);
  EXPECT_EQ(platform::WaitForChild(info.dwProcessId, 10000), 7);

  const std::vector<std::string> lines = WaitForLines(out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0] + "/", AppDir());  // working folder: the program's
  EXPECT_EQ(lines[2], out);
}

// A missing program sets ERROR_FILE_NOT_FOUND; an empty command line also fails.
TEST_F(UtilsTest, StartProcessReportsAMissingProgram) {
  platform::PROCESS_INFORMATION info;
  EXPECT_FALSE(StartProcess(W("\"" + AppDir() + "BugReport.exe\" x"), &info, true));
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(StartProcess(u"", &info, true));
}

TEST_F(UtilsTest, ProcessesAreFoundByImageNameAndEnded) {
  std::filesystem::copy_file(ProbePath(), AppDir() + "minirun");
  const std::string out = temp_.File("minirun.txt");
  platform::PROCESS_INFORMATION info;
  // A 60000 ms sleep keeps the probe alive; WaitForLines confirms it started before it is searched
  // for.
  ASSERT_TRUE(StartProcess(W("\"" + AppDir() + "minirun.exe\" " + out + " 60000"), &info, false));
  WaitForLines(out);

  // Names match regardless of case and with or without ".exe".
  for (const char16_t* name : {u"minirun.exe", u"MINIRUN.EXE", u"minirun"}) {
    const std::vector<uint32_t> ids = FindProcessIdsByName(name);
    EXPECT_NE(std::find(ids.begin(), ids.end(), info.dwProcessId), ids.end());
  }
  EXPECT_EQ(U8(GetProcessImagePath(info.dwProcessId)), AppDir() + "minirun");
  EXPECT_EQ(U8(GetProcessPathByName(u"minirun.exe")), AppDir() + "minirun");
  EXPECT_TRUE(FindProcessIdsByName(u"no-such-program.exe").empty());
  EXPECT_EQ(FindProcessIdByName(u"no-such-program.exe"), 0u);

  ASSERT_TRUE(TerminateProcessById(info.dwProcessId));
  // A killed process reports 128 + 9 = 137, the shell-style code for signal 9.
  EXPECT_EQ(platform::WaitForChild(info.dwProcessId, 10000), 128 + 9);
  EXPECT_TRUE(GetProcessImagePath(info.dwProcessId).IsEmpty());
  // Once reaped the process has no image path, and id 0 is refused.
  EXPECT_FALSE(TerminateProcessById(0));
}

TEST_F(UtilsTest, FoldersFollowTheExecutableAndXdg) {
  EXPECT_EQ(U8(GetExePath()), ExePath());
  EXPECT_EQ(U8(GetModuleDirW()), AppDir());
  EXPECT_EQ(GetModuleDirA().str(), AppDir());
  EXPECT_EQ(U8(GetExeFileName()), "DovuVuzi");
  // AppData follows XDG_CONFIG_HOME without a trailing slash, LocalAppData follows XDG_CACHE_HOME
  // with one.
  EXPECT_EQ(U8(GetAppDataDir()), temp_.path() + "/home/config");
  EXPECT_EQ(U8(GetLocalAppDataDir()), temp_.path() + "/home/cache/");
  EXPECT_EQ(U8(GetWindowsDir()), "/usr");
  EXPECT_EQ(U8(GetDesktopDir(true)), "/usr/share/applications");

  // user-dirs.dirs may use $HOME or an absolute path; caches are reset so the new HOME and file
  // are read.
  temp_.Write("home/config/user-dirs.dirs",
              "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_DOCUMENTS_DIR=\"/data/docs/\"\n");
  setenv("HOME", (temp_.path() + "/home").c_str(), 1);
  ResetPathCachesForTesting();
  OverrideExecutablePathForTesting(W(ExePath()));
  EXPECT_EQ(U8(GetDesktopDir(false)), temp_.path() + "/home/Bureau");
  EXPECT_EQ(U8(GetDocumentsDir()), "/data/docs/");
}

// The name is cut at the first lowercase ".exe": "a.exe.b.exe" gives "a", while ".EXE" is kept.
TEST_F(UtilsTest, ExeBaseNameCutsAtTheFirstLowerCaseExe) {
  struct Case {
    const char* file;
    const char* base;
  } cases[] = {
      {"DovuVuzi", "DovuVuzi"},
      {"DovuVuzi.exe", "DovuVuzi"},
      {"DovuVuzi.EXE", "DovuVuzi.EXE"},
      {"a.exe.b.exe", "a"},
  };
  for (const Case& c : cases) {
    OverrideExecutablePathForTesting(W(AppDir() + c.file));
    EXPECT_EQ(U8(GetExeBaseName()), c.base) << c.file;
  }
}

TEST_F(UtilsTest, AppFoldersAndNestedFoldersAreCreated) {
  InitPaths();
  EXPECT_TRUE(std::filesystem::is_directory(AppDir() + "Data"));
  EXPECT_TRUE(std::filesystem::is_directory(AppDir() + "Tools"));

  // Backslashes count as separators and only folders up to the last separator are made:
  // "/a/b\c/not-this" creates /a/b/c.
  EXPECT_TRUE(CreateDirectories(W(temp_.path() + "/a/b\\c/not-this")));
  EXPECT_TRUE(std::filesystem::is_directory(temp_.path() + "/a/b/c"));
  EXPECT_FALSE(std::filesystem::exists(temp_.path() + "/a/b/c/not-this"));
  EXPECT_TRUE(CreateDirectories(W(temp_.path() + "/a/b/")));  // existing

  temp_.Write("file", "x");
  // A regular file in the path makes creation fail.
  EXPECT_FALSE(CreateDirectories(W(temp_.path() + "/file/sub/")));
}

using IconTest = InstallTest;

TEST_F(IconTest, IconsLoadAtTheSystemSizeAndAreCached) {
  const std::string path = temp_.File("logo.ico");
  // A missing file returns nullptr, and that failure must not be cached for the same path.
  HICON missing = LoadIconFile(base::Utf8ToWide(path));
  EXPECT_EQ(missing, nullptr);

  platform::PROCESS_INFORMATION info;
  ASSERT_TRUE(platform::SpawnProcess(
      {"/usr/bin/convert", "-size", "48x48", "xc:red", path}, "", false, &info));
  ASSERT_EQ(platform::WaitForChild(info.dwProcessId, 30000), 0);

  HICON icon = LoadIconFile(base::Utf8ToWide(path));
  ASSERT_NE(icon, nullptr);  // a failed load was not cached
  // A 48x48 image loads at the 32x32 system size, and a second load returns the same cached
  // handle.
  EXPECT_EQ(platform::IconWidth(icon), 32);
  EXPECT_EQ(platform::IconHeight(icon), 32);
  EXPECT_EQ(LoadIconFile(base::Utf8ToWide(path)), icon);

  temp_.Write("broken.ico", "not an icon");
  EXPECT_EQ(LoadIconFile(base::Utf8ToWide(temp_.File("broken.ico"))), nullptr);
}

// Leading and inner empty pieces are kept, a trailing empty one is dropped; empty text gives no
// pieces, an empty delimiter returns the whole text, and "a--b--" splits on "--" into "a", "b".
TEST(SplitStringTest, KeepsInnerAndLeadingPiecesButNoTrailingOne) {
  struct Case {
    const char* text;
    const char* delimiter;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a,,b,", ",", {"a", "", "b"}},
      {",a", ",", {"", "a"}},
      {"", ",", {}},
      {"abc", ",", {"abc"}},
      {"1.0.0.1419", ".", {"1", "0", "0", "1419"}},
      {"a--b--", "--", {"a", "b"}},
      {"abc", "", {"abc"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const StringA& piece : SplitString(c.text, c.delimiter)) got.push_back(piece.str());
    EXPECT_EQ(got, c.pieces) << c.text;
  }
}

// Blanks outside quotes end arguments, and backslashes are literal except before a quote; e.g.
// a\\\"b becomes a\"b. Leading blanks give an empty program name, and an unclosed quote runs to
// the end.
TEST(SplitCommandLineTest, FollowsTheWindowsQuotingRules) {
  struct Case {
    const char16_t* line;
    std::vector<std::string> args;
  } cases[] = {
      {u"\"C:\\dir name\\a.exe\" -x:1 two", {"C:\\dir name\\a.exe", "-x:1", "two"}},
      {u"prog a\\\\\\\"b c", {"prog", "a\\\"b", "c"}},
      // "" inside quotes is a literal quote that ends them; of """ the third is literal.
      {u"prog \"a b\"\"c\" d", {"prog", "a b\"c d"}},
      {u"prog \"\"\"a b\"\"\"", {"prog", "\"a", "b\""}},
      {u"prog a\\\\b \"c\\\\\"", {"prog", "a\\\\b", "c\\"}},
      {u"  prog   \t x  ", {"", "prog", "x"}},  // the program name ends at the first blank
      {u"   ", {""}},
      {u"\"unclosed program", {"unclosed program"}},
      {u"prog \"unclosed arg", {"prog", "unclosed arg"}},
      {u"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const StringW& arg : SplitCommandLine(c.line)) got.push_back(U8(arg));
    EXPECT_EQ(got, c.args) << U8(c.line);
  }
}

}  // namespace
}  // namespace jrn::test
