/*
 * Reads one registry key's REGEDIT4 text into a list of lines, each kept as its raw bytes together
 * with whether it is a header, whether it lies in the key's section and, for section lines that
 * parse, the value it holds. Find and Set work only on those parsed values, so values of other
 * sections are never seen. Set edits the list in place, and Serialize joins the raw lines back
 * with each line's own ending and the byte-order mark that was found. A missing line end or mark
 * is never added to lines that were read.
 */
#include "platform/os/registry_file_format.h"

#include "platform/os/ascii_case.h"
#include "platform/os/registry_store.h"
#include "platform/os/text_lines.h"
#include "platform/os/utf_codec.h"

namespace jrn::platform {
namespace {

// Spaces and tabs go at both ends, and a '\r' only at the end, so a line that ended in "\r\n"
// compares as if it had no '\r'.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A quoted string at the start of |s|; advances |s| past it.
std::optional<std::string> ReadQuoted(std::string_view& s) {
  if (s.empty() || s[0] != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out.push_back(s[++i]);
    } else {
      out.push_back(c);  // a lone or unknown escape stays as written
    }
  }
  // |s| is left unchanged here, and the caller drops the line.
  return std::nullopt;  // unterminated
}

std::optional<RegistryValue> ParseValue(std::string_view s) {
  s = TrimBlanks(s);
  RegistryValue value;
  // '@' names the default value, which keeps the name "".
  if (!s.empty() && s[0] == '@') {
    s.remove_prefix(1);
  } else {
    const auto name = ReadQuoted(s);
    if (!name) return std::nullopt;
    value.name = DecodeUtf8(*name);
  }
  s = TrimBlanks(s);
  if (s.empty() || s[0] != '=') return std::nullopt;
  s.remove_prefix(1);
  s = TrimBlanks(s);
  if (!s.empty() && s[0] == '"') {
    const auto text = ReadQuoted(s);
    // Anything but blanks after the closing quote makes the line unparsed.
    if (!text || !TrimBlanks(s).empty()) return std::nullopt;
    value.type = REG_SZ;
    value.text = DecodeUtf8(*text);
    return value;
  }
  constexpr std::string_view kDword = "dword:";
  // Exactly eight hex digits are needed: "dword:0000002a" gives 42, while "dword:2a" is not read.
  if (s.size() == kDword.size() + 8 && s.substr(0, kDword.size()) == kDword) {
    uint32_t v = 0;
    for (const char c : s.substr(kDword.size())) {
      uint32_t d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return std::nullopt;
      // Eight digits fill exactly 32 bits, so no digit is shifted out.
      v = v << 4 | d;
    }
    value.type = REG_DWORD;
    value.dword = v;
    return value;
  }
  return std::nullopt;
}

// Escaping runs on the UTF-8 bytes, and bytes of multibyte characters are all 0x80 or above, so
// they never collide with '\' or '"'.
std::string Quote(std::u16string_view text) {
  std::string out = "\"";
  for (const char c : EncodeUtf8(text)) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string Format(const RegistryValue& value) {
  std::string out = value.name.empty() ? "@" : Quote(value.name);
  out += "=";
  if (value.type == REG_DWORD) {
    char hex[9];
    static constexpr char kHex[] = "0123456789abcdef";
    // Most significant nibble first: 42 becomes "0000002a", the form ParseValue reads back.
    for (int i = 0; i < 8; ++i) hex[i] = kHex[(value.dword >> (28 - 4 * i)) & 0xF];
    hex[8] = 0;
    return out + "dword:" + hex;
  }
  return out + Quote(value.text);
}

}  // namespace

RegistryFile::RegistryFile(std::string_view bytes, std::u16string section)
    : section_(std::move(section)) {
  // The mark is cut before splitting so that it is not part of the first line, and bom_ puts it
  // back in Serialize.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
    bom_ = true;
  }
  bool in_section = false;
  for (std::string_view raw : SplitTextLines(bytes)) {
    Line line{std::string(raw), false, false, std::nullopt};
    const size_t end = static_cast<size_t>(raw.data() - bytes.data()) + raw.size();
    line.crlf = end < bytes.size() && bytes[end] == '\r';
    // The first line decides the ending used for lines that Set adds.
    if (lines_.empty()) crlf_ = line.crlf;
    const std::string_view t = TrimBlanks(raw);
    if (!t.empty() && t.front() == '[' && t.back() == ']') {
      line.is_header = true;
      // A header of another section ends in_section, and lines before any header are outside every
      // section.
      in_section = IsHeaderOf(raw);
    } else if (in_section) {
      line.in_section = true;
      line.value = ParseValue(t);
    }
    lines_.push_back(std::move(line));
  }
}

std::optional<RegistryValue> RegistryFile::Find(std::u16string_view name) const {
  for (const Line& line : lines_) {
    if (line.value && EqualsIgnoringAsciiCase(line.value->name, name)) return line.value;
  }
  return std::nullopt;
}

bool RegistryFile::Set(const RegistryValue& value) {
  // Serialize writes each raw line followed by one line end, so a break inside a name or text
  // would split the value over lines when read again.
  if (value.text.find_first_of(u"\r\n") != std::u16string::npos ||
      value.name.find_first_of(u"\r\n") != std::u16string::npos) {
    return false;
  }
  Line line{Format(value), false, true, value};
  line.crlf = crlf_;
  for (Line& existing : lines_) {
    if (existing.value && EqualsIgnoringAsciiCase(existing.value->name, value.name)) {
      // A replaced value keeps the line ending of the line it replaces.
      line.crlf = existing.crlf;
      existing = std::move(line);
      return true;
    }
  }
  size_t header = 0;
  while (header < lines_.size() &&
         !(lines_[header].is_header && IsHeaderOf(lines_[header].raw))) {
    ++header;
  }
  if (header == lines_.size()) {  // no section yet: add it at the end
    // In an empty file the result is "REGEDIT4", "", "[section]", then the value. Otherwise a
    // blank line is added only if the last line is not blank already.
    if (lines_.empty()) lines_.push_back({"REGEDIT4", false, false, std::nullopt, crlf_});
    if (!TrimBlanks(lines_.back().raw).empty())
      lines_.push_back({"", false, false, std::nullopt, crlf_});
    lines_.push_back({"[" + EncodeUtf8(section_) + "]", true, false, std::nullopt, crlf_});
    lines_.push_back(std::move(line));
    return true;
  }
  // At the end of the section, before its trailing blank lines.
  size_t end = header + 1;
  while (end < lines_.size() && !lines_[end].is_header) ++end;
  while (end > header + 1 && TrimBlanks(lines_[end - 1].raw).empty()) --end;
  // For example, header, "a", "", next header: end falls back from the next header's index to just
  // after "a", so the blank separator stays before the next header.
  lines_.insert(lines_.begin() + static_cast<long>(end), std::move(line));
  return true;
}

bool RegistryFile::IsHeaderOf(std::string_view raw) const {
  const std::string_view t = TrimBlanks(raw);
  // Only the outer blanks are trimmed, so "[ X ]" keeps its inner spaces and does not match "X".
  return t.size() >= 2 && t.front() == '[' && t.back() == ']' &&
         EqualsIgnoringAsciiCase(DecodeUtf8(t.substr(1, t.size() - 2)), section_);
}

std::string RegistryFile::Serialize() const {
  std::string out = bom_ ? "\xEF\xBB\xBF" : "";
  // Every line gets an ending, the last one included.
  for (const Line& line : lines_) out += line.raw + (line.crlf ? "\r\n" : "\n");
  return out;
}

}  // namespace jrn::platform
