// The parts of a dump's file name as the crash handler makes it:
// "<executable>._<version>_<channel>_<seconds since 1970>.dmp".
#ifndef BUGREPORT_DUMP_NAME_H_
#define BUGREPORT_DUMP_NAME_H_

#include <cstdint>
#include <string>

namespace jrn::bugreport {

struct DumpName {
  std::string executable;
  std::string version;
  std::string channel;  // may hold '_' itself
  int64_t seconds = 0;
};

// False for any other name (a ".part" left by a cut write included).
bool ParseDumpName(const std::string& file_name, DumpName* out);

}  // namespace jrn::bugreport

#endif  // BUGREPORT_DUMP_NAME_H_
