/*
 * Emulates the Win32 private-profile (INI) functions over text files. A file's bytes are converted
 * to UTF-8 when they are UTF-16LE with a byte-order mark and parsed into a Profile, one Line per
 * text line, each keeping its raw bytes plus a kind, name and value. Readers find sections and
 * keys in that list, comparing names without regard to ASCII case; the writer edits the list
 * inside EditTextFile and rebuilds the bytes from each line's raw text, so untouched lines,
 * comments and the file's line ending are kept.
 */
#include "platform/os/profile_file.h"

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/os/ascii_case.h"
#include "platform/os/last_error.h"
#include "platform/os/locked_text_file.h"
#include "platform/os/text_lines.h"
#include "platform/os/utf_codec.h"

namespace jrn::platform {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f'; }

std::u16string Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::u16string(s.substr(b, e - b));
}

// |value| without one pair of matching quotes ("..." or '...') around it.
std::u16string Unquoted(std::u16string value) {
  // Both ends must hold the same quote; e.g. "a' stays as it is, and so does a lone quote of size
  // 1.
  if (value.size() >= 2 && (value[0] == u'"' || value[0] == u'\'') && value.back() == value[0]) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Only raw is written back; kind, name and value are derived from it by ParseLine and serve
// lookups, so a changed line must be rebuilt through ParseLine.
struct Line {
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string raw;  // bytes as in the file, without the line break
  std::u16string name;
  std::u16string value;
};

struct Profile {
  std::vector<Line> lines;
  // eol is taken from the first line break and used for every line on writing; ends_with_eol
  // records whether the last line had one.
  std::string eol = "\n";
  bool ends_with_eol = true;
};

Line ParseLine(std::string raw) {
  Line line;
  line.raw = std::move(raw);
  const std::u16string text = Trim(DecodeUtf8(line.raw));
  if (text.empty() || text[0] == u';') return line;
  // "[name" without its ']' is no section header; Win32 reads it as a key
  // line (without '=' it is ignored).
  const size_t close = text[0] == u'[' ? text.find(u']') : std::u16string::npos;
  if (close != std::u16string::npos) {
    line.kind = Line::kSection;
    // Text after the ']' of a header is ignored; e.g. "[Main] ; note" names the section Main.
    line.name = Trim(std::u16string_view(text).substr(1, close - 1));
    return line;
  }
  const size_t eq = text.find(u'=');
  if (eq == std::u16string::npos) return line;
  line.kind = Line::kKey;
  line.name = Trim(std::u16string_view(text).substr(0, eq));
  line.value = Trim(std::u16string_view(text).substr(eq + 1));
  line.value = Unquoted(std::move(line.value));
  return line;
}

// Win32 also reads and writes UTF-16LE files that start with a byte-order
// mark; they are edited as UTF-8 and written back as UTF-16LE.
bool IsUtf16File(std::string_view bytes) { return bytes.substr(0, 2) == "\xFF\xFE"; }

std::string Utf16FileToUtf8(std::string_view bytes) {
  std::u16string text;
  // Starts after the two-byte mark and joins each little-endian pair into one code unit; an odd
  // last byte is dropped.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                         static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return EncodeUtf8(text);
}

std::string Utf8ToUtf16File(std::string_view utf8) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t u : DecodeUtf8(utf8)) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

Profile Parse(std::string_view bytes) {
  Profile profile;
  // The UTF-8 mark is skipped for parsing; writers pass had_bom to Serialize to put it back.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  const size_t first_nl = bytes.find('\n');
  // Only the first line break decides: a file whose first line ends in CR LF is written with CR LF
  // throughout.
  if (first_nl != std::string_view::npos && first_nl > 0 && bytes[first_nl - 1] == '\r') {
    profile.eol = "\r\n";
  }
  profile.ends_with_eol = bytes.empty() || bytes.back() == '\n';
  for (std::string_view raw : SplitTextLines(bytes)) {
    profile.lines.push_back(ParseLine(std::string(raw)));
  }
  return profile;
}

std::string Serialize(const Profile& profile, bool had_bom) {
  std::string out = had_bom ? "\xEF\xBB\xBF" : "";
  for (size_t i = 0; i < profile.lines.size(); ++i) {
    out += profile.lines[i].raw;
    // The break after the last line is written only when the file ended with one; e.g. lines a and
    // b with ends_with_eol false give a, break, b.
    if (i + 1 < profile.lines.size() || profile.ends_with_eol) out += profile.eol;
  }
  return out;
}

// Index of the first section line named |section|.
std::optional<size_t> FindSection(const Profile& profile, std::u16string_view section) {
  for (size_t i = 0; i < profile.lines.size(); ++i) {
    const Line& line = profile.lines[i];
    if (line.kind == Line::kSection && EqualsIgnoringAsciiCase(line.name, section)) return i;
  }
  return std::nullopt;
}

// One past the last line of the section starting at |header|.
size_t SectionEnd(const Profile& profile, size_t header) {
  size_t i = header + 1;
  while (i < profile.lines.size() && profile.lines[i].kind != Line::kSection) ++i;
  return i;
}

std::optional<size_t> FindKey(const Profile& profile, size_t header, std::u16string_view key) {
  const size_t end = SectionEnd(profile, header);
  for (size_t i = header + 1; i < end; ++i) {
    const Line& line = profile.lines[i];
    if (line.kind == Line::kKey && EqualsIgnoringAsciiCase(line.name, key)) return i;
  }
  return std::nullopt;
}

std::optional<Profile> ReadProfile(const std::string& path) {
  std::string bytes;
  if (ReadTextFile(path, &bytes) != ReadResult::kOk) return std::nullopt;
  return Parse(IsUtf16File(bytes) ? Utf16FileToUtf8(bytes) : bytes);
}

std::optional<std::u16string> Lookup(const std::u16string& section, const std::u16string& key,
                                     const std::string& path) {
  const std::optional<Profile> read = ReadProfile(path);
  if (!read) return std::nullopt;
  const Profile& profile = *read;
  const auto header = FindSection(profile, Trim(section));
  if (!header) return std::nullopt;
  const auto line = FindKey(profile, *header, Trim(key));
  if (!line) return std::nullopt;
  return profile.lines[*line].value;
}

bool HasAny(std::u16string_view s, std::u16string_view chars) {
  return s.find_first_of(chars) != std::u16string_view::npos;
}

}  // namespace

uint32_t GetPrivateProfileString(const std::u16string& section, const std::u16string& key,
                                 const std::u16string& default_value, char16_t* buffer,
                                 uint32_t size, const std::string& path) {
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_MORE_DATA);
    return 0;
  }
  const std::optional<std::u16string> found = Lookup(section, key, path);
  std::u16string value;
  if (found) {
    value = *found;
  } else {
    // Trailing spaces (not tabs) are cut and one pair of quotes dropped, as
    // Win32 treats a value.
    value = default_value;
    while (!value.empty() && value.back() == u' ') value.pop_back();
    value = Unquoted(std::move(value));
  }
  // Copies at most size - 1 units and always terminates; e.g. value hello with size 4 copies hel
  // and returns 3.
  const size_t n = value.size() < size - 1 ? value.size() : size - 1;
  value.copy(buffer, n);
  buffer[n] = 0;
  SetLastError(found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  return static_cast<uint32_t>(n);
}

uint32_t GetPrivateProfileString(const std::u16string* section, const std::u16string* key,
                                 const std::u16string* default_value, char16_t* buffer,
                                 uint32_t size, const std::string& path) {
  // With both names given this is a single lookup; a null section lists section names and a null
  // key lists the key names of one section, each ended by a zero with one more zero closing the
  // list.
  if (section != nullptr && key != nullptr) {
    return GetPrivateProfileString(*section, *key, default_value ? *default_value : u"", buffer,
                                   size, path);
  }
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_MORE_DATA);
    return 0;
  }
  const std::optional<Profile> profile = ReadProfile(path);
  const auto header =
      profile && section ? FindSection(*profile, Trim(*section)) : std::nullopt;
  // A missing file or section falls back to the single-value overload with an empty key, which
  // gives the default.
  if (section && !header) {  // a missing file or section gives the default
    return GetPrivateProfileString(*section, u"", default_value ? *default_value : u"", buffer,
                                   size, path);
  }
  std::vector<std::u16string> names;
  if (profile && !section) {
    for (const Line& line : profile->lines) {
      if (line.kind == Line::kSection) names.push_back(line.name);
    }
  } else if (header) {
    for (size_t i = *header + 1; i < SectionEnd(*profile, *header); ++i) {
      if (profile->lines[i].kind == Line::kKey) names.push_back(profile->lines[i].name);
    }
  }
  std::u16string list;
  for (const std::u16string& name : names) list += name + u'\0';
  uint32_t n = static_cast<uint32_t>(list.size());
  if (size < 2) {
    list.clear();
    n = 0;
  } else if (list.size() + 1 > size) {  // cut: the list still ends in two zeros
    list.resize(size - 2);
    if (list.empty() || list.back() != 0) list += u'\0';
    n = size - 2;
  }
  list += u'\0';
  list.copy(buffer, size < list.size() ? size : list.size());
  SetLastError(profile ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  return n;
}

uint32_t GetPrivateProfileInt(const std::u16string& section, const std::u16string& key,
                              int default_value, const std::string& path) {
  const std::optional<std::u16string> found = Lookup(section, key, path);
  if (!found) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return static_cast<uint32_t>(default_value);
  }
  SetLastError(ERROR_SUCCESS);
  const std::u16string& v = *found;
  // An empty value reads as the default, as on Win32 (Win16 gave 0).
  if (v.empty()) return static_cast<uint32_t>(default_value);
  size_t i = 0;
  while (i < v.size() && IsBlank(v[i])) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == u'-' || v[i] == u'+')) {
    negative = v[i] == u'-';
    ++i;
  }
  // "0x", "0o" and "0b" (lower case only) pick the base, as Win32's
  // RtlUnicodeStringToInteger with base 0 does.
  uint32_t base = 10;
  // A prefix needs a character after the 0; upper-case 0X stays base 10 and reads as 0, since X
  // stops the digits.
  if (i + 1 < v.size() && v[i] == u'0') {
    const char16_t p = v[i + 1];
    base = p == u'x' ? 16 : p == u'o' ? 8 : p == u'b' ? 2 : 10;
    if (base != 10) i += 2;
  }
  uint32_t result = 0;
  for (; i < v.size(); ++i) {
    const char16_t c = v[i];
    uint32_t d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else break;
    // Parsing stops at the first character that is no digit of the base and keeps what came
    // before; e.g. 0x1g reads 1 and 12ab reads 12.
    if (d >= base) break;
    result = result * base + d;
  }
  // A minus sign negates in unsigned arithmetic, so -1 returns 0xFFFFFFFF, which a caller casting
  // to int reads as -1.
  return negative ? 0u - result : result;
}

bool WritePrivateProfileString(const std::u16string& section, const std::u16string* key,
                               const std::u16string* value, const std::string& path) {
  const std::u16string section_name = Trim(section);
  const std::u16string key_name = key ? Trim(*key) : std::u16string();
  static constexpr char16_t kBreaks[] = {u'\r', u'\n', 0, 0};
  const std::u16string_view breaks(kBreaks, 3);
  // Rejects names and values that would parse back differently: a line break would split the line,
  // ']' would end a header early, '=' would move the key/value split, and a key starting with '['
  // or ';' would read as a header or comment.
  if (section_name.empty() || HasAny(section_name, breaks) || HasAny(section_name, u"]") ||
      (key && (key_name.empty() || HasAny(key_name, breaks) || HasAny(key_name, u"=") ||
               key_name[0] == u'[' || key_name[0] == u';')) ||
      (value && HasAny(*value, breaks)) || path.empty()) {
    SetLastError(EINVAL);
    return false;
  }
  bool nothing_to_delete = false;
  // nothing_to_delete records that the lambda gave up because its target was absent, so the
  // outcome of EditTextFile alone does not decide the result.
  const bool ok = EditTextFile(path, [&](std::string& bytes, bool) {
    const bool utf16 = IsUtf16File(bytes);
    if (utf16) bytes = Utf16FileToUtf8(bytes);
    const bool had_bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    Profile profile = Parse(bytes);
    auto& lines = profile.lines;
    const auto header = FindSection(profile, section_name);
    if (key == nullptr) {  // delete the section
      if (!header) {
        nothing_to_delete = true;
        return false;
      }
      // Erases the header and every line up to the next header, comments and blank lines included.
      lines.erase(lines.begin() + static_cast<long>(*header),
                  lines.begin() + static_cast<long>(SectionEnd(profile, *header)));
    } else if (value == nullptr) {  // delete the key
      const auto at = header ? FindKey(profile, *header, key_name) : std::nullopt;
      if (!at) {
        nothing_to_delete = true;
        return false;
      }
      lines.erase(lines.begin() + static_cast<long>(*at));
    } else {
      const std::string entry = EncodeUtf8(key_name) + "=" + EncodeUtf8(*value);
      if (header) {
        // Only the first matching key of the first matching section is rewritten; e.g. an existing
        // Size=1 set through key size to 2 becomes Size=2.
        if (const auto at = FindKey(profile, *header, key_name)) {
          // The key keeps its spelling in the file, as Win32 keeps it.
          lines[*at] = ParseLine(EncodeUtf8(lines[*at].name) + "=" + EncodeUtf8(*value));
        } else {
          // Backs up over trailing blank lines so a new key lands right after the section's last
          // non-blank line, keeping the gap before the next header.
          size_t insert = SectionEnd(profile, *header);
          while (insert > *header + 1 && Trim(DecodeUtf8(lines[insert - 1].raw)).empty()) --insert;
          lines.insert(lines.begin() + static_cast<long>(insert), ParseLine(entry));
        }
      } else {
        // A blank line separates the new section from earlier content unless the file already ends
        // in one.
        if (!lines.empty() && !Trim(DecodeUtf8(lines.back().raw)).empty()) lines.push_back(Line());
        lines.push_back(ParseLine("[" + EncodeUtf8(section_name) + "]"));
        lines.push_back(ParseLine(entry));
      }
    }
    profile.ends_with_eol = true;
    bytes = Serialize(profile, had_bom);
    if (utf16) bytes = Utf8ToUtf16File(bytes);
    return true;
  });
  if (ok || nothing_to_delete) {  // deleting what is not there succeeds
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  return false;
}

}  // namespace jrn::platform
