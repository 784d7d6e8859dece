// The command-line switches ("-name", "/name", "-name:value",
// "-name:\"quoted value\"").
#include <cstdint>
#include <string>

#include "base/command_line_switches.h"
#include "tests/fuzz/fuzz_support.h"

using jrn::base::CommandLineSwitches;
using jrn::base::StringW;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = fuzz::Widen(std::string(reinterpret_cast<const char*>(data), size));
  CommandLineSwitches switches{StringW(text)};
  FUZZ_CHECK(switches.switches().size() <= text.size());
  for (const auto& [name, value] : switches.switches()) {
    FUZZ_CHECK(!name.IsEmpty());
    // Names are kept in lower case and found without case.
    for (char16_t c : name.str()) FUZZ_CHECK(!(c >= u'A' && c <= u'Z'));
    FUZZ_CHECK(switches.HasSwitch(name));
    FUZZ_CHECK(switches.GetValue(name) == value);
    FUZZ_CHECK(value.GetLength() <= static_cast<int>(text.size()));
  }
  // A value written in quotes comes back whole, whatever it holds but a
  // quote.
  std::u16string quoted;
  for (char16_t c : text)
    if (c != u'"' && c != 0) quoted.push_back(c);
  CommandLineSwitches one{StringW(u"prog -channel:\"" + quoted + u"\" -ver:1")};
  FUZZ_CHECK(one.GetValue(StringW(u"channel")).str() == quoted);
  FUZZ_CHECK(one.GetValue(StringW(u"ver")).str() == u"1");
  return 0;
}
