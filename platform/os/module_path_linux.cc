/*
 * Resolves the /proc/self/exe link to the executable's path and cuts off its last component to get
 * the folder.
 */
#include "platform/os/module_path.h"

#include <unistd.h>

#include <vector>

namespace jrn::platform {

std::string ExecutablePath() {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink does not terminate its result, and a result that fills the whole buffer may be cut
  // short, so it is rejected.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
  return std::string(buf.data(), static_cast<size_t>(n));
}

std::string ExecutableDir() {
  const std::string path = ExecutablePath();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace jrn::platform
