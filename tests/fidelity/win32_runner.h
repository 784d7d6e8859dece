// Runs the fidelity cases' Windows program under Wine: finds Wine, makes
// the build folder's Wine prefix once (under a lock, so parallel cases wait
// for one maker) and runs the program without a display.
#ifndef JRN_TESTS_FIDELITY_WIN32_RUNNER_H_
#define JRN_TESTS_FIDELITY_WIN32_RUNNER_H_

#include <string>
#include <vector>

namespace jrn::fidelity {

struct RunResult {
  bool ok = false;
  std::string output;  // standard output
  std::string error;   // why it failed, with the program's standard error
};

// Runs |argv| with |env_overrides| added, its output in files of |scratch|;
// fails after |limit_seconds|.
RunResult RunProgram(const std::vector<std::string>& argv,
                     const std::vector<std::string>& env_overrides,
                     const std::string& scratch,
                     int limit_seconds);

// The Wine loader to use ($JRN_WINE, Debian's /usr/lib/wine/wine64, or
// wine64 / wine in PATH); "" when none is installed.
std::string FindWine();

// Runs |exe| with |args| under Wine in |prefix| (made when missing).
RunResult RunUnderWine(const std::string& exe,
                       const std::vector<std::string>& args,
                       const std::string& prefix,
                       const std::string& scratch);

// "/tmp/x" -> "Z:\tmp\x", the form a Windows program gets paths in.
std::string WindowsPath(const std::string& linux_path);

}  // namespace jrn::fidelity

#endif  // JRN_TESTS_FIDELITY_WIN32_RUNNER_H_
