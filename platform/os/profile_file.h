// The private-profile functions of Windows over UTF-8 ini files.
//   - sections and keys compare without case (ASCII); the first matching
//     section is the one searched, and its first matching key wins;
//   - lines whose first non-blank character is ';' are comments; blanks
//     around names and values are dropped, and then one pair of matching
//     quotes ("..." or '...') around a value;
//   - writes keep every other line as it was, add a missing key at the end
//     of its section and a missing section at the end of the file, and
//     replace the file atomically;
//   - the last error is 0 when a value was found, ERROR_FILE_NOT_FOUND (2)
//     when the file, section or key is missing.
// UTF-16LE files with a byte-order mark are read and written back as such.
// Files above kMaxTextFileSize are neither read nor rewritten.
#ifndef JRN_PLATFORM_OS_PROFILE_FILE_H_
#define JRN_PLATFORM_OS_PROFILE_FILE_H_

#include <cstdint>
#include <string>

namespace jrn::platform {

// Copies the value (or |default_value|, trailing spaces cut and one pair
// of quotes dropped) into |buffer|
// with a terminating zero and returns the units copied; a value that does
// not fit is cut and the result is |size| - 1.
uint32_t GetPrivateProfileString(const std::u16string& section,
                                 const std::u16string& key,
                                 const std::u16string& default_value,
                                 char16_t* buffer, uint32_t size,
                                 const std::string& path);

// The same with Win32's null arguments: a null |section| lists the file's
// section names, a null |key| the section's key names, each name ending in
// a zero and the list in a second one. A list that does not fit is cut in
// its last name, still ends in two zeros, and gives |size| - 2. A null
// |default_value| is "".
uint32_t GetPrivateProfileString(const std::u16string* section, const std::u16string* key,
                                 const std::u16string* default_value, char16_t* buffer,
                                 uint32_t size, const std::string& path);

// The value read as GetPrivateProfileInt does: blanks, an optional sign,
// then decimal digits, or "0x", "0o" or "0b" (lower case) and digits of that
// base, up to the first other character (so "12px" is 12, "px" and "0X1F"
// are 0); |default_value| when missing or empty.
uint32_t GetPrivateProfileInt(const std::u16string& section,
                              const std::u16string& key, int default_value,
                              const std::string& path);

// Null |value| deletes the key; null |key| deletes the section. Names or
// values that would change the file's structure (a line break, '=' in a
// key, ']' in a section, a zero) are refused with EINVAL: they could
// otherwise plant other keys. False with the last error set on failure.
bool WritePrivateProfileString(const std::u16string& section,
                               const std::u16string* key,
                               const std::u16string* value,
                               const std::string& path);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_PROFILE_FILE_H_
