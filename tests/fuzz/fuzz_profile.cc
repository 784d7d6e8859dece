// The ini (private-profile) reader and writer. Input: the file, then the
// section, key and value of one write, cut by "\n--\n".
#include <algorithm>
#include <string>

#include "platform/os/profile_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f'; }
bool HasOuterBlanks(const std::u16string& s) {
  return !s.empty() && (IsBlank(s.front()) || IsBlank(s.back()));
}
bool IsQuoted(const std::u16string& s) {
  return s.size() >= 2 && (s[0] == u'"' || s[0] == u'\'') && s.back() == s[0];
}

std::u16string Read(const std::u16string& section, const std::u16string& key,
                    const std::string& path, uint32_t size) {
  std::u16string buffer(size, u'\x7777');
  const uint32_t n = jrn::platform::GetPrivateProfileString(section, key, u"<none>",
                                                           buffer.data(), size, path);
  FUZZ_CHECK(n < size);
  FUZZ_CHECK(buffer[n] == 0);
  return buffer.substr(0, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::Split(data, size, 4);
  const std::string path = fuzz::ScratchPath("config.ini");
  FUZZ_CHECK(fuzz::WriteWhole(path, parts[0]));
  const std::u16string section = fuzz::Widen(parts[1]);
  const std::u16string key = fuzz::Widen(parts[2]);
  const std::u16string value = fuzz::Widen(parts[3]);
  // Room for any value the file can hold after one write (a 64 KiB buffer
  // filled on every read would cost most of each run).
  const uint32_t whole = static_cast<uint32_t>(size) + 64;

  Read(section, key, path, 8);
  Read(section, key, path, 1);
  jrn::platform::GetPrivateProfileInt(section, key, -7, path);

  const std::string before = fuzz::ReadWhole(path);
  if (!jrn::platform::WritePrivateProfileString(section, &key, &value, path)) {
    // A refused write leaves the file as it was.
    FUZZ_CHECK(fuzz::ReadWhole(path) == before);
    return 0;
  }
  // What the writer wrote, the reader reads back (names and values the
  // reader would trim or unquote aside).
  if (!HasOuterBlanks(section) && !HasOuterBlanks(key) && !HasOuterBlanks(value) &&
      !IsQuoted(value)) {
    FUZZ_CHECK(Read(section, key, path, whole) == value);
  }
  // Each delete removes the first of the key's lines (a file may repeat
  // a key), so at most as many deletes as the file has lines leave it
  // missing.
  if (!HasOuterBlanks(section) && !HasOuterBlanks(key)) {
    const std::string text = fuzz::ReadWhole(path);
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (size_t i = 0; i < lines && Read(section, key, path, whole) != u"<none>"; ++i) {
      if (!jrn::platform::WritePrivateProfileString(section, &key, nullptr, path)) break;
    }
    FUZZ_CHECK(Read(section, key, path, whole) == u"<none>");
  }
  return 0;
}
