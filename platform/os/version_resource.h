// Version blocks in VS_VERSIONINFO layout, kept in the ELF section
// ".jrn_version" of every executable the build makes.
#ifndef JRN_PLATFORM_OS_VERSION_RESOURCE_H_
#define JRN_PLATFORM_OS_VERSION_RESOURCE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace jrn::platform {

struct VS_FIXEDFILEINFO {
  uint32_t dwSignature, dwStrucVersion, dwFileVersionMS, dwFileVersionLS,
      dwProductVersionMS, dwProductVersionLS, dwFileFlagsMask, dwFileFlags,
      dwFileOS, dwFileType, dwFileSubtype, dwFileDateMS, dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// 100-ns intervals since 1601-01-01, like FILETIME.
struct FileTime {
  uint32_t dwLowDateTime, dwHighDateTime;
};

// Reads the raw version block of the ELF file at |path|; empty when none
// (no such file, not ELF, no ".jrn_version" section, or one out of bounds).
std::vector<uint8_t> ReadVersionBlock(const std::string& path);

// VerQueryValue over a block: "\\", "\\VarFileInfo\\Translation" or
// "\\StringFileInfo\\LLLLCCCC\\Name" (names without case). False when the
// value is missing. |*value| points into |block|; |*length| is in UTF-16
// units (terminating zero included) for texts, in bytes otherwise.
// A malformed block gives false, never a read outside it. |is_text|, when
// given, tells which unit |*length| is in.
bool VerQueryValue(const std::vector<uint8_t>& block, const std::u16string& sub_block,
                   const void** value, uint32_t* length, bool* is_text = nullptr);

// The language/code-page keys ("040904B0") of the block's StringFileInfo
// tables, in block order.
std::vector<std::u16string> StringTableKeys(const std::vector<uint8_t>& block);

// Builds a block (used by the build's tool and by tests).
struct VersionBlockSpec {
  VS_FIXEDFILEINFO fixed{};
  // (language id, code page) -> name/value pairs.
  struct Table {
    uint16_t language;
    uint16_t code_page;
    std::vector<std::pair<std::u16string, std::u16string>> strings;
  };
  std::vector<Table> tables;
  bool with_translation = true;  // emit VarFileInfo\Translation
};
std::vector<uint8_t> BuildVersionBlock(const VersionBlockSpec& spec);

// Creation, last access and last write times of |path|.
bool GetFileTimes(const std::string& path, FileTime* creation,
                  FileTime* last_access, FileTime* last_write);

// The user's default language id (from LANG, e.g. zh_CN -> 0x0804).
uint16_t GetUserDefaultLangID();

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_VERSION_RESOURCE_H_
