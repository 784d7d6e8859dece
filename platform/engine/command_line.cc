/*
 * Parses an argument vector into a program name, an ordered list of switches and a list of plain
 * arguments, and writes it back out in that order. Switches are kept as name/value pairs in a
 * vector, so a repeated switch is stored twice and lookups return the first match.
 */
#include "platform/engine/command_line.h"

namespace jrn::engine {

CommandLine::CommandLine(const std::vector<std::string>& argv) {
  // An empty vector leaves the program name, switches and arguments all empty.
  if (argv.empty()) return;
  program_ = argv[0];
  bool only_arguments = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // Only words of three or more characters that start with "--" are switches; "-x" and a lone
    // "--" fall into the plain-argument branch, and everything after the first "--" is a plain
    // argument.
    if (only_arguments || arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      if (arg == "--") {
        only_arguments = true;
        continue;
      }
      arguments_.push_back(arg);
      continue;
    }
    size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      // "--foo" is stored with an empty value.
      AppendSwitch(arg.substr(2));
    } else {
      // The split is at the first '=', so "--a=b=c" gives the name "a" and the value "b=c".
      AppendSwitchWithValue(arg.substr(2, eq - 2), arg.substr(eq + 1));
    }
  }
}

CommandLine CommandLine::FromArgv(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // A null argv yields an empty vector, and a null entry becomes "".
  for (int i = 0; argv && i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return CommandLine(args);
}

bool CommandLine::HasSwitch(const std::string& name) const {
  for (const auto& s : switches_) {
    if (s.first == name) return true;
  }
  return false;
}

std::string CommandLine::GetSwitchValue(const std::string& name) const {
  for (const auto& s : switches_) {
    if (s.first == name) return s.second;
  }
  return std::string();
}

void CommandLine::AppendSwitch(const std::string& name) { switches_.emplace_back(name, ""); }

void CommandLine::AppendSwitchWithValue(const std::string& name, const std::string& value) {
  switches_.emplace_back(name, value);
}

std::vector<std::string> CommandLine::GetArgv() const {
  std::vector<std::string> argv{program_};
  for (const auto& s : switches_) {
    // A switch with an empty value is written bare, so "--a=" comes back out as "--a".
    argv.push_back(s.second.empty() ? "--" + s.first : "--" + s.first + "=" + s.second);
  }
  // "--" is written before the plain arguments so that an argument beginning with "--" is read
  // back as an argument, not a switch.
  if (!arguments_.empty()) argv.push_back("--");
  argv.insert(argv.end(), arguments_.begin(), arguments_.end());
  return argv;
}

}  // namespace jrn::engine
