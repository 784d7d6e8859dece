// Environment variables of this process, inherited by the processes it
// starts afterwards (SetEnvironmentVariable). Call before other threads
// read the environment.
#ifndef JRN_PLATFORM_ENGINE_PROCESS_ENVIRONMENT_H_
#define JRN_PLATFORM_ENGINE_PROCESS_ENVIRONMENT_H_

#include <string>

namespace jrn::engine {

bool SetProcessEnvironmentVariable(const std::string& name, const std::string& value);
// Empty when unset.
std::string GetProcessEnvironmentVariable(const std::string& name);

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_PROCESS_ENVIRONMENT_H_
