// The reporter's command line: "BugReport <executable file name>" as the
// crash handler starts it, or "BugReport --send-kept <executable file
// name>" as the launcher starts it when reports wait from an earlier run.
#ifndef BUGREPORT_REPORTER_ARGS_H_
#define BUGREPORT_REPORTER_ARGS_H_

#include <string>
#include <vector>

namespace jrn::bugreport {

struct ReporterArgs {
  std::string executable = "DovuVuzi";  // a plain file name beside the reporter
  bool send_kept = false;               // no window: send what waits, then end
};

// False with a reason for anything else (a path, an empty or overlong
// name, an unknown switch, extra arguments).
bool ParseReporterArgs(const std::vector<std::string>& argv, ReporterArgs* out,
                       std::string* error);

}  // namespace jrn::bugreport

#endif  // BUGREPORT_REPORTER_ARGS_H_
