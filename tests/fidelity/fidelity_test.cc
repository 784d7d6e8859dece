// Each case table answered by Win32 under Wine and by our stand-ins; every
// difference is printed with its case, and only those without a written
// reason (explained_differences.txt, docs/platform.md) fail.
#include <gtest/gtest.h>

#include <string>

#include "tests/fidelity/answer_compare.h"
#include "tests/fidelity/win32_runner.h"
#include "tests/support/temp_dir.h"

namespace jrn::fidelity {
namespace {

// Ends in a slash, so a table name is appended directly: "profile" becomes
// "<source>/cases/profile.txt".
const std::string kCases = JRN_FIDELITY_SOURCE_DIR "/cases/";

struct Table {
  const char* name;     // cases/<name>.txt
  const char* service;  // what the answerers call it
};

// GoogleTest calls this to print a parameter in its messages; only the table name is printed.
void PrintTo(const Table& table, std::ostream* out) { *out << table.name; }

class FidelityTest : public testing::TestWithParam<Table> {};

TEST_P(FidelityTest, MatchesWin32) {
  const Table& table = GetParam();
  const std::string cases = kCases + table.name + ".txt";
  // An empty path means the build has no Windows answerer, so the test stops here before it runs
  // either program.
  ASSERT_FALSE(std::string(JRN_FIDELITY_WIN32_EXE).empty())
      << "the MinGW-w64 cross compiler was not found when the build was configured: run "
         "scripts/install-fidelity-deps.sh and configure again (ctest -LE fidelity leaves the "
         "label out)";

  // Each program gets its own work folder, so the profile files and registry keys one side makes
  // never reach the other. Each run also gets its own scratch folder for the stdout and stderr
  // files that RunProgram creates.
  test::TempDir scratch, linux_work, windows_work, wine_scratch;
  // The Linux answerer gets Linux paths and has 60 seconds. The Windows one gets the same table
  // and work folder as Z: drive paths.
  const RunResult linux =
      RunProgram({JRN_FIDELITY_LINUX_ANSWERER, table.service, cases, linux_work.path()}, {},
                 scratch.path(), 60);
  ASSERT_TRUE(linux.ok) << linux.error;
  const RunResult windows = RunUnderWine(
      JRN_FIDELITY_WIN32_EXE, {table.service, WindowsPath(cases), WindowsPath(windows_work.path())},
      JRN_FIDELITY_WINE_PREFIX, wine_scratch.path());
  ASSERT_TRUE(windows.ok) << windows.error;

  // Each side's standard output is split into its answer lines, one a step.
  const Answers win = ParseAnswers(windows.output), ours = ParseAnswers(linux.output);
  // A Windows run that exits cleanly but prints nothing fails here rather than in the comparison.
  ASSERT_FALSE(win.empty()) << "the Windows program answered nothing";
  const Comparison c = Compare(table.name, win, ours,
                               ReadExplained(JRN_FIDELITY_SOURCE_DIR "/explained_differences.txt"));
  std::cout << table.name << ": " << win.size() << " steps, " << c.explained.size()
            << " explained differences, " << c.unexplained.size() << " unexplained\n";
  for (const std::string& block : c.explained) std::cout << "explained " << block << "\n";
  // Only differences without a written reason fail; explained ones are just printed.
  for (const std::string& block : c.unexplained) ADD_FAILURE() << "unexplained " << block;
  // A listed difference that no longer shows up also fails, so the list of explanations cannot
  // fall out of date.
  for (const std::string& name : c.stale) {
    ADD_FAILURE() << name << " is listed as a difference but both sides now agree: remove it";
  }
}

// The first field picks the table file and the second the answerer's service, so "profile_int"
// runs through the profile service.
INSTANTIATE_TEST_SUITE_P(Tables,
                         FidelityTest,
                         testing::Values(Table{"profile", "profile"},
                                         Table{"profile_int", "profile"},
                                         Table{"registry", "registry"},
                                         Table{"command_line", "command_line"},
                                         Table{"version", "version"},
                                         Table{"code_page", "code_page"}),
                         [](const testing::TestParamInfo<Table>& info) {
                           // Becomes the test's name suffix, as in
                           // Tables/FidelityTest.MatchesWin32/profile_int.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace jrn::fidelity
