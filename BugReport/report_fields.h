// What goes out with a dump, and how the program learns it.
#ifndef BUGREPORT_REPORT_FIELDS_H_
#define BUGREPORT_REPORT_FIELDS_H_

#include <cstdint>
#include <string>

namespace jrn::bugreport {

struct ReportFields {
  std::string product;   // "DovuVuzi"
  std::string version;   // of the build that crashed
  std::string channel;
  std::string build_id;  // the crashed executable's GNU build id, hex
  std::string client_id; // this user's random id (the collectors' "guid")
  std::string os;        // "Debian GNU/Linux 12 (bookworm); Linux 6.1.0-..."
  int64_t crash_time = 0;  // seconds since 1970
  std::string comment;
};

// The GNU build id of the ELF file at |path| in hex; empty when it has
// none or is not an ELF file.
std::string ReadElfBuildId(const std::string& path);

// The distribution's PRETTY_NAME and the kernel's release.
std::string DescribeSystem();

}  // namespace jrn::bugreport

#endif  // BUGREPORT_REPORT_FIELDS_H_
