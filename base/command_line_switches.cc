/*
 * Splits a command-line text into switches stored under lower-cased names, with the first value of
 * a name winning. Parse walks from one '-' or '/' to the next, reading a name up to a blank or
 * colon, then an optional value that is either quoted or runs to the next blank. Lookups
 * lower-case the requested name the same way.
 */
#include "base/command_line_switches.h"

namespace jrn::base {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

CommandLineSwitches::CommandLineSwitches(const StringW& text) : text_(text) {
  if (!text.IsEmpty()) Parse(text);
}

// Every '-' or '/' starts a switch, also one inside a path or a value after
// a blank: a Windows-form command line with an unquoted executable path
// gives its path segments as switches, which callers ignore.
void CommandLineSwitches::Parse(const StringW& text) {
  text_ = text;
  // A new Parse replaces all earlier switches.
  switches_.clear();
  const std::u16string& s = text.str();
  const size_t n = s.size();
  auto insert = [this](std::u16string name, std::u16string value) {
    // A lone "-" followed by a blank or colon gives an empty name, which is dropped.
    if (name.empty()) return;
    StringW key(std::move(name));
    key.MakeLower();
    switches_.emplace(std::move(key), StringW(std::move(value)));  // first value stays
  };
  size_t pos = 0;
  while (pos < n) {
    const size_t mark = s.find_first_of(u"-/", pos);
    // A '-' or '/' as the last character ends parsing with nothing added.
    if (mark == std::u16string::npos || mark + 1 >= n) return;
    const size_t name_start = mark + 1;
    size_t stop = name_start;
    while (stop < n && !IsBlank(s[stop]) && s[stop] != u':') ++stop;
    std::u16string name = s.substr(name_start, stop - name_start);
    if (stop == n) {
      insert(std::move(name), {});
      return;
    }
    if (IsBlank(s[stop])) {
      insert(std::move(name), {});
      pos = stop + 1;
      continue;
    }
    // ':' and a value.
    const size_t value_start = stop + 1;
    if (value_start == n) {
      insert(std::move(name), {});
      return;
    }
    // Example: -prod:"My App" -ver:1.2 gives prod → My App and ver → 1.2. An unclosed quote takes
    // the rest of the text as the value.
    if (s[value_start] == u'"') {
      const size_t close = s.find(u'"', value_start + 1);
      if (close == std::u16string::npos) {
        insert(std::move(name), s.substr(value_start + 1));
        return;
      }
      insert(std::move(name), s.substr(value_start + 1, close - value_start - 1));
      // Scanning resumes after the closing quote. Any text before the next '-' or '/' is skipped.
      pos = close + 1;
      continue;
    }
    size_t value_end = value_start;
    while (value_end < n && !IsBlank(s[value_end])) ++value_end;
    insert(std::move(name), s.substr(value_start, value_end - value_start));
    // A value that reaches the end of the text ends parsing.
    if (value_end == n) return;
    pos = value_end + 1;
  }
}

bool CommandLineSwitches::HasSwitch(const StringW& name) const {
  StringW key = name;
  key.MakeLower();
  return switches_.count(key) != 0;
}

StringW CommandLineSwitches::GetValue(const StringW& name) const {
  StringW key = name;
  key.MakeLower();
  const auto it = switches_.find(key);
  return it == switches_.end() ? StringW() : it->second;
}

}  // namespace jrn::base
