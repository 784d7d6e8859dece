// The REGEDIT4 text form of one registry key's file:
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\Software\DovuVuzi]
//   "InstallPath"="/opt/dovuvuzi"
//   "Count"=dword:0000002a
// REG_SZ values escape '\' and '"' with a backslash; the file is UTF-8.
// Lines of other sections, of other value types and lines that do not
// parse are kept as they are (line ends and a byte-order mark included)
// and otherwise ignored.
#ifndef JRN_PLATFORM_OS_REGISTRY_FILE_FORMAT_H_
#define JRN_PLATFORM_OS_REGISTRY_FILE_FORMAT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jrn::platform {

struct RegistryValue {
  std::u16string name;  // "" is the key's default value ("@")
  uint32_t type = 0;    // REG_SZ or REG_DWORD
  std::u16string text;
  uint32_t dword = 0;
};

class RegistryFile {
 public:
  // |section| is the key's full name, e.g. "HKEY_LOCAL_MACHINE\Software\X".
  RegistryFile(std::string_view bytes, std::u16string section);

  // The first value named |name| (without case) in the key's section.
  std::optional<RegistryValue> Find(std::u16string_view name) const;
  // Replaces the first value of that name or adds one at the section's end
  // (the section at the file's end). False for a text with a line break.
  bool Set(const RegistryValue& value);
  std::string Serialize() const;

 private:
  bool IsHeaderOf(std::string_view raw) const;

  struct Line {
    std::string raw;
    bool is_header = false;
    bool in_section = false;
    std::optional<RegistryValue> value;
    bool crlf = false;  // the line ended in "\r\n"; written back the same
  };
  std::vector<Line> lines_;
  std::u16string section_;
  bool bom_ = false;   // a UTF-8 byte-order mark, kept
  bool crlf_ = false;  // the file's first line ended in "\r\n": new lines do too
};

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_REGISTRY_FILE_FORMAT_H_
