#include <cstdlib>

#include "platform/engine/process_environment.h"

namespace jrn::engine {

bool SetProcessEnvironmentVariable(const std::string& name, const std::string& value) {
  return !name.empty() && setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::string GetProcessEnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

}  // namespace jrn::engine
