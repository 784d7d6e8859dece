// Writes the version block that the build embeds in an executable.
//   jrn_version_tool [--rc] OUTPUT VERSION NAME [DESCRIPTION]
// --rc writes the same data as a resource script for windres instead.
// VERSION is "major.minor.patch.tweak" (missing parts are 0). NAME is the
// executable's file name; it is the internal and the original file name.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/os/version_resource.h"
#include "tools/version_block/version_rc.h"

namespace {

std::u16string Widen(const std::string& s) {  // ASCII arguments only
  return std::u16string(s.begin(), s.end());
}

}  // namespace

int main(int argc, char** argv) {
  const bool as_rc = argc > 1 && std::string(argv[1]) == "--rc";
  if (as_rc) {
    --argc;
    ++argv;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s [--rc] OUTPUT VERSION NAME [DESCRIPTION]\n", argv[0]);
    return 2;
  }
  const std::string output = argv[1], version = argv[2], name = argv[3];
  const std::string description = argc > 4 ? argv[4] : name;
  unsigned parts[4] = {0, 0, 0, 0};
  if (std::sscanf(version.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) < 1) {
    std::fprintf(stderr, "bad version: %s\n", version.c_str());
    return 2;
  }
  char dotted[64];
  std::snprintf(dotted, sizeof(dotted), "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);

  jrn::platform::VersionBlockSpec spec;
  auto& f = spec.fixed;
  f.dwSignature = 0xFEEF04BD;
  f.dwStrucVersion = 0x00010000;
  f.dwFileVersionMS = (parts[0] & 0xFFFF) << 16 | (parts[1] & 0xFFFF);
  f.dwFileVersionLS = (parts[2] & 0xFFFF) << 16 | (parts[3] & 0xFFFF);
  f.dwProductVersionMS = f.dwFileVersionMS;
  f.dwProductVersionLS = f.dwFileVersionLS;
  f.dwFileFlagsMask = 0x3F;
  f.dwFileType = 1;  // VFT_APP

  // SOURCE_DATE_EPOCH keeps the block reproducible.
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  const std::time_t now = epoch ? static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10))
                                : std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  const std::string year = std::to_string(utc.tm_year + 1900);

  const std::vector<std::pair<std::u16string, std::u16string>> strings = {
      {u"CompanyName", u"DovuVuzi"},
      {u"FileDescription", Widen(description)},
      {u"FileVersion", Widen(dotted)},
      {u"InternalName", Widen(name)},
      {u"LegalCopyright", u"Copyright (C) " + Widen(year) + u" DovuVuzi"},
      {u"OriginalFileName", Widen(name)},
      {u"ProductName", u"DovuVuzi"},
      {u"ProductVersion", Widen(dotted)},
  };
  // English (United States) and Chinese (PRC), both in Unicode (1200).
  spec.tables.push_back({0x0409, 1200, strings});
  spec.tables.push_back({0x0804, 1200, strings});

  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  if (as_rc) {
    out << jrn::tools::VersionRcText(spec);
    return out ? 0 : 1;
  }
  const std::vector<uint8_t> block = jrn::platform::BuildVersionBlock(spec);
  out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  return out ? 0 : 1;
}
