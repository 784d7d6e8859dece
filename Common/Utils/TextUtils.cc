// Text splitting: delimited pieces and Windows-form command lines.
#include "Common/Utils/Utils.h"

std::vector<StringA> SplitString(const StringA& text, const StringA& delimiter) {
  std::vector<StringA> pieces;
  const std::string& source = text.str();
  const std::string& separator = delimiter.str();
  if (separator.empty()) {
    if (!source.empty()) pieces.push_back(text);
    return pieces;
  }
  size_t start = 0;
  for (;;) {
    size_t found = source.find(separator, start);
    if (found == std::string::npos) break;
    pieces.push_back(source.substr(start, found - start));
    start = found + separator.size();
  }
  if (start < source.size()) pieces.push_back(source.substr(start));
  return pieces;
}

std::vector<StringW> SplitCommandLine(const StringW& command_line) {
  const std::u16string& text = command_line.str();
  std::vector<StringW> args;
  size_t i = 0;
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };

  // The program name: quoted up to the next quote, else up to a blank; no
  // backslash rules.
  while (i < text.size() && blank(text[i])) ++i;
  if (i >= text.size()) return args;
  std::u16string program;
  if (text[i] == u'"') {
    size_t close = text.find(u'"', i + 1);
    if (close == std::u16string::npos) close = text.size();
    program = text.substr(i + 1, close - i - 1);
    i = close < text.size() ? close + 1 : close;
  } else {
    while (i < text.size() && !blank(text[i])) program += text[i++];
  }
  args.push_back(program);

  for (;;) {
    while (i < text.size() && blank(text[i])) ++i;
    if (i >= text.size()) break;
    std::u16string arg;
    bool quoted = false;
    while (i < text.size() && (quoted || !blank(text[i]))) {
      size_t backslashes = 0;
      while (i < text.size() && text[i] == u'\\') {
        ++backslashes;
        ++i;
      }
      if (i < text.size() && text[i] == u'"') {
        arg.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          arg += u'"';
          ++i;
        } else if (quoted && i + 1 < text.size() && text[i + 1] == u'"') {
          arg += u'"';  // "" inside quotes is a literal quote
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.append(backslashes, u'\\');
        if (i < text.size() && (quoted || !blank(text[i]))) arg += text[i++];
      }
    }
    args.push_back(arg);
  }
  return args;
}
