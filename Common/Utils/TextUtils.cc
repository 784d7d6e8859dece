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
  // Win32 answers an empty line with the caller's own path; a line to start
  // must name its program.
  if (text.empty()) return args;
  const size_t n = text.size();
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };

  // The program name: quoted up to the next quote, else up to the first
  // blank (so leading blanks give an empty name); no backslash rules.
  size_t i = 0;
  if (text[0] == u'"') {
    const size_t close = text.find(u'"', 1);
    args.push_back(text.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
    i = close == std::u16string::npos ? n : close + 1;
  } else {
    while (i < n && !blank(text[i])) ++i;
    args.push_back(text.substr(0, i));
  }
  while (i < n && blank(text[i])) ++i;
  if (i >= n) return args;

  // 2n backslashes and a quote give n backslashes and toggle quoting; 2n+1
  // give n and a literal quote. In a run of quotes every third one is a
  // literal quote, which also ends the quoted part.
  std::u16string arg;
  int quotes = 0;  // 1 inside quotes
  size_t backslashes = 0;
  while (i < n) {
    const char16_t c = text[i];
    if (blank(c) && quotes == 0) {
      args.push_back(arg);
      arg.clear();
      backslashes = 0;
      while (i < n && blank(text[i])) ++i;
      if (i >= n) return args;
    } else if (c == u'\\') {
      arg += c;
      ++backslashes;
      ++i;
    } else if (c == u'"') {
      if (backslashes % 2 == 0) {
        arg.resize(arg.size() - backslashes / 2);
        ++quotes;
      } else {
        arg.resize(arg.size() - backslashes / 2 - 1);
        arg += u'"';
      }
      backslashes = 0;
      for (++i; i < n && text[i] == u'"'; ++i) {
        if (++quotes == 3) {
          arg += u'"';
          quotes = 0;
        }
      }
      if (quotes == 2) quotes = 0;
    } else {
      arg += c;
      backslashes = 0;
      ++i;
    }
  }
  args.push_back(arg);
  return args;
}
