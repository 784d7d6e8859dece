/*
 * Turns a version block spec into windres resource-script text: the fixed fields become dotted and
 * hex statements, each table becomes a StringFileInfo block, and, if with_translation is set, a
 * VarFileInfo Translation list names the same tables.
 */
#include "tools/version_block/version_rc.h"

#include <cstdio>

namespace jrn::tools {
namespace {

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "0x%X", v);
  return buf;
}

std::string Dotted(uint32_t ms, uint32_t ls) {
  char buf[64];
  // Splits each 32-bit half into its high and low 16 bits; ms 0x00010000 with ls 0x2 gives
  // "1,0,0,2".
  std::snprintf(buf, sizeof(buf), "%u,%u,%u,%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
  return buf;
}

// rc strings double their quotes; the texts are ours and ASCII.
std::string Quoted(const std::u16string& text) {
  std::string out = "\"";
  for (const char16_t c : text) {
    // Doubles each quote; every UTF-16 unit is cut to one byte.
    if (c == u'"') out += '"';
    out.push_back(static_cast<char>(c));
  }
  return out + "\"";
}

}  // namespace

std::string VersionRcText(const platform::VersionBlockSpec& spec) {
  const auto& f = spec.fixed;
  std::string rc = "1 VERSIONINFO\n";
  rc += "FILEVERSION " + Dotted(f.dwFileVersionMS, f.dwFileVersionLS) + "\n";
  rc += "PRODUCTVERSION " + Dotted(f.dwProductVersionMS, f.dwProductVersionLS) + "\n";
  rc += "FILEFLAGSMASK " + Hex(f.dwFileFlagsMask) + "\nFILEFLAGS " + Hex(f.dwFileFlags) + "\n";
  rc += "FILEOS " + Hex(f.dwFileOS) + "\nFILETYPE " + Hex(f.dwFileType) + "\n";
  rc += "FILESUBTYPE " + Hex(f.dwFileSubtype) + "\nBEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n";
  for (const auto& table : spec.tables) {
    char key[16];
    // Language then code page, four hex digits each: 0x0409 with 1200 gives "040904B0".
    std::snprintf(key, sizeof(key), "%04X%04X", table.language, table.code_page);
    rc += std::string("    BLOCK \"") + key + "\"\n    BEGIN\n";
    for (const auto& [name, value] : table.strings) {
      rc += "      VALUE " + Quoted(name) + ", " + Quoted(value) + "\n";
    }
    rc += "    END\n";
  }
  rc += "  END\n";
  if (spec.with_translation) {
    rc += "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\"";
    for (const auto& table : spec.tables) {
      // Same tables and order as above: language in hex, code page in decimal.
      rc += ", " + Hex(table.language) + ", " + std::to_string(table.code_page);
    }
    rc += "\n  END\n";
  }
  return rc + "END\n";
}

}  // namespace jrn::tools
