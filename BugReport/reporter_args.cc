/*
 * Parses the reporter's argv, skipping argv[0]: an optional leading --send-kept, then an optional
 * plain executable name, then nothing more; |out| is written only on success.
 */
#include "BugReport/reporter_args.h"

namespace jrn::bugreport {
namespace {

constexpr size_t kMaxNameBytes = 255;

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameBytes || name == "." || name == "..") return false;
  // A leading '-' is refused so that an unknown switch, or --send-kept out of place, is never
  // taken as the name.
  if (name[0] == '-') return false;
  for (char c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

bool ParseReporterArgs(const std::vector<std::string>& argv, ReporterArgs* out,
                       std::string* error) {
  ReporterArgs args;
  size_t at = 1;
  if (at < argv.size() && argv[at] == "--send-kept") {
    args.send_kept = true;
    ++at;
  }
  if (at < argv.size()) {
    if (!IsPlainFileName(argv[at])) {
      // The quoted argument is cut to 64 bytes in the message.
      if (error) *error = "not a plain executable file name: \"" + argv[at].substr(0, 64) + "\"";
      return false;
    }
    args.executable = argv[at++];
  }
  if (at != argv.size()) {
    if (error) *error = "unexpected arguments after the executable's name";
    return false;
  }
  *out = args;
  return true;
}

}  // namespace jrn::bugreport
