// The engine's command line: a program, "--name" / "--name=value" switches
// and plain arguments. Switch names compare as given (lower case by
// convention); the first value of a repeated switch wins.
#ifndef JRN_PLATFORM_ENGINE_COMMAND_LINE_H_
#define JRN_PLATFORM_ENGINE_COMMAND_LINE_H_

#include <map>
#include <string>
#include <vector>

namespace jrn::engine {

class CommandLine {
 public:
  CommandLine() = default;
  explicit CommandLine(const std::vector<std::string>& argv);
  static CommandLine FromArgv(int argc, const char* const* argv);

  bool HasSwitch(const std::string& name) const;
  std::string GetSwitchValue(const std::string& name) const;
  void AppendSwitch(const std::string& name);
  void AppendSwitchWithValue(const std::string& name, const std::string& value);

  // Program, then the switches in the order given, then the arguments.
  std::vector<std::string> GetArgv() const;
  const std::vector<std::pair<std::string, std::string>>& switches() const {
    return switches_;
  }

 private:
  std::string program_;
  std::vector<std::pair<std::string, std::string>> switches_;
  std::vector<std::string> arguments_;
};

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_COMMAND_LINE_H_
