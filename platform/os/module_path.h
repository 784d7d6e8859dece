#ifndef JRN_PLATFORM_OS_MODULE_PATH_H_
#define JRN_PLATFORM_OS_MODULE_PATH_H_

#include <string>

namespace jrn::platform {

// Full path of the running executable (/proc/self/exe), like
// GetModuleFileName(NULL).
std::string ExecutablePath();
// Its folder, without a trailing '/'.
std::string ExecutableDir();

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_MODULE_PATH_H_
