/*
 * Splits a dump's file name into executable, version, channel and seconds. It rejects any name
 * without the ".dmp" suffix, the "._" mark, a nonempty version and an all-digit time.
 */
#include "BugReport/dump_name.h"

namespace jrn::bugreport {

bool ParseDumpName(const std::string& file_name, DumpName* out) {
  constexpr char kSuffix[] = ".dmp";
  const size_t suffix = sizeof(kSuffix) - 1;
  if (file_name.size() <= suffix ||
      file_name.compare(file_name.size() - suffix, suffix, kSuffix) != 0)
    return false;
  const std::string stem = file_name.substr(0, file_name.size() - suffix);
  // Example: "app._1.2_beta_x_123.dmp" gives executable "app", version "1.2", channel "beta_x" and
  // 123 seconds; a mark at 0 would leave the executable empty.
  const size_t mark = stem.find("._");
  if (mark == std::string::npos || mark == 0) return false;
  // The version has no '_'; the channel may: the time is after the last.
  const size_t version_end = stem.find('_', mark + 2);
  const size_t time_start = stem.rfind('_');
  if (version_end == std::string::npos || time_start <= version_end) return false;
  const std::string digits = stem.substr(time_start + 1);
  // At most 12 digits, so std::stoll cannot overflow.
  if (digits.empty() || digits.size() > 12 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  DumpName name;
  name.executable = stem.substr(0, mark);
  name.version = stem.substr(mark + 2, version_end - mark - 2);
  name.channel = stem.substr(version_end + 1, time_start - version_end - 1);
  name.seconds = std::stoll(digits);
  if (name.version.empty()) return false;
  *out = name;
  return true;
}

}  // namespace jrn::bugreport
