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

struct Line {
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string raw;  // bytes as in the file, without the line break
  std::u16string name;
  std::u16string value;
};

struct Profile {
  std::vector<Line> lines;
  std::string eol = "\n";
  bool ends_with_eol = true;
};

Line ParseLine(std::string raw) {
  Line line;
  line.raw = std::move(raw);
  const std::u16string text = Trim(DecodeUtf8(line.raw));
  if (text.empty() || text[0] == u';') return line;
  if (text[0] == u'[') {
    const size_t close = text.find(u']');
    line.kind = Line::kSection;
    line.name = Trim(std::u16string_view(text).substr(1, close == std::u16string::npos
                                                             ? std::u16string::npos
                                                             : close - 1));
    return line;
  }
  const size_t eq = text.find(u'=');
  if (eq == std::u16string::npos) return line;
  line.kind = Line::kKey;
  line.name = Trim(std::u16string_view(text).substr(0, eq));
  line.value = Trim(std::u16string_view(text).substr(eq + 1));
  if (line.value.size() >= 2 && (line.value[0] == u'"' || line.value[0] == u'\'') &&
      line.value.back() == line.value[0]) {
    line.value = line.value.substr(1, line.value.size() - 2);
  }
  return line;
}

Profile Parse(std::string_view bytes) {
  Profile profile;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  const size_t first_nl = bytes.find('\n');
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

std::optional<std::u16string> Lookup(const std::u16string& section, const std::u16string& key,
                                     const std::string& path) {
  std::string bytes;
  if (ReadTextFile(path, &bytes) != ReadResult::kOk) return std::nullopt;
  const Profile profile = Parse(bytes);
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
    value = default_value;
    while (!value.empty() && IsBlank(value.back())) value.pop_back();
  }
  const size_t n = value.size() < size - 1 ? value.size() : size - 1;
  value.copy(buffer, n);
  buffer[n] = 0;
  SetLastError(found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  return static_cast<uint32_t>(n);
}

uint32_t GetPrivateProfileString(const std::u16string* section, const std::u16string* key,
                                 const std::u16string* default_value, char16_t* buffer,
                                 uint32_t size, const std::string& path) {
  if (section != nullptr && key != nullptr) {
    return GetPrivateProfileString(*section, *key, default_value ? *default_value : u"", buffer,
                                   size, path);
  }
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_MORE_DATA);
    return 0;
  }
  std::vector<std::u16string> names;
  std::string bytes;
  const bool read = ReadTextFile(path, &bytes) == ReadResult::kOk;
  if (read) {
    const Profile profile = Parse(bytes);
    if (section == nullptr) {
      for (const Line& line : profile.lines) {
        if (line.kind == Line::kSection) names.push_back(line.name);
      }
    } else if (const auto header = FindSection(profile, Trim(*section))) {
      for (size_t i = *header + 1; i < SectionEnd(profile, *header); ++i) {
        if (profile.lines[i].kind == Line::kKey) names.push_back(profile.lines[i].name);
      }
    }
  }
  std::u16string list;
  for (const std::u16string& name : names) list += name + u'\0';
  uint32_t n = static_cast<uint32_t>(list.size());
  if (size < 2) {
    list.clear();
    n = 0;
  } else if (list.size() + 1 > size) {
    list.resize(size - 2);
    list += u'\0';
    n = size - 2;
  }
  list += u'\0';
  list.copy(buffer, size < list.size() ? size : list.size());
  SetLastError(read ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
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
  uint32_t result = 0;
  if (i + 1 < v.size() && v[i] == u'0' && (v[i + 1] == u'x' || v[i + 1] == u'X')) {
    for (i += 2; i < v.size(); ++i) {
      const char16_t c = v[i];
      uint32_t d;
      if (c >= u'0' && c <= u'9') d = c - u'0';
      else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
      else break;
      result = result * 16 + d;
    }
  } else {
    for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) result = result * 10 + (v[i] - u'0');
  }
  return negative ? 0u - result : result;
}

bool WritePrivateProfileString(const std::u16string& section, const std::u16string* key,
                               const std::u16string* value, const std::string& path) {
  const std::u16string section_name = Trim(section);
  const std::u16string key_name = key ? Trim(*key) : std::u16string();
  static constexpr char16_t kBreaks[] = {u'\r', u'\n', 0, 0};
  const std::u16string_view breaks(kBreaks, 3);
  if (section_name.empty() || HasAny(section_name, breaks) || HasAny(section_name, u"]") ||
      (key && (key_name.empty() || HasAny(key_name, breaks) || HasAny(key_name, u"=") ||
               key_name[0] == u'[' || key_name[0] == u';')) ||
      (value && HasAny(*value, breaks)) || path.empty()) {
    SetLastError(EINVAL);
    return false;
  }
  bool nothing_to_delete = false;
  const bool ok = EditTextFile(path, [&](std::string& bytes, bool) {
    const bool had_bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    Profile profile = Parse(bytes);
    auto& lines = profile.lines;
    const auto header = FindSection(profile, section_name);
    if (key == nullptr) {  // delete the section
      if (!header) {
        nothing_to_delete = true;
        return false;
      }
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
        if (const auto at = FindKey(profile, *header, key_name)) {
          lines[*at] = ParseLine(entry);
        } else {
          size_t insert = SectionEnd(profile, *header);
          while (insert > *header + 1 && Trim(DecodeUtf8(lines[insert - 1].raw)).empty()) --insert;
          lines.insert(lines.begin() + static_cast<long>(insert), ParseLine(entry));
        }
      } else {
        if (!lines.empty() && !Trim(DecodeUtf8(lines.back().raw)).empty()) lines.push_back(Line());
        lines.push_back(ParseLine("[" + EncodeUtf8(section_name) + "]"));
        lines.push_back(ParseLine(entry));
      }
    }
    profile.ends_with_eol = true;
    bytes = Serialize(profile, had_bom);
    return true;
  });
  if (ok || nothing_to_delete) {  // deleting what is not there succeeds
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  return false;
}

}  // namespace jrn::platform
