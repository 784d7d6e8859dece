// "-name", "/name", "-name:value" and "-name:\"quoted value\"" switches.
#ifndef JRN_BASE_COMMAND_LINE_SWITCHES_H_
#define JRN_BASE_COMMAND_LINE_SWITCHES_H_

#include <map>

#include "base/string_w.h"

namespace jrn::base {

class CommandLineSwitches {
 public:
  CommandLineSwitches() = default;
  explicit CommandLineSwitches(const StringW& text);

  void Parse(const StringW& text);
  bool HasSwitch(const StringW& name) const;
  StringW GetValue(const StringW& name) const;
  const StringW& text() const { return text_; }
  const std::map<StringW, StringW>& switches() const { return switches_; }

 private:
  StringW text_;
  std::map<StringW, StringW> switches_;  // names lower case; first value wins
};

}  // namespace jrn::base

#endif  // JRN_BASE_COMMAND_LINE_SWITCHES_H_
