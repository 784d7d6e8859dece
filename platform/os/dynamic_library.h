// LoadLibrary / GetProcAddress / FreeLibrary over dlopen. Libraries are
// loaded by absolute path only (no search order), with every symbol bound
// at load time. Failures leave a Windows error code as the last error and
// the loader's own text in LastLibraryError().
#ifndef JRN_PLATFORM_OS_DYNAMIC_LIBRARY_H_
#define JRN_PLATFORM_OS_DYNAMIC_LIBRARY_H_

#include <string>

namespace jrn::platform {

using ModuleHandle = void*;

constexpr unsigned long ERROR_MOD_NOT_FOUND = 126;
constexpr unsigned long ERROR_PROC_NOT_FOUND = 127;
constexpr unsigned long ERROR_BAD_EXE_FORMAT = 193;

// Null on failure: ERROR_MOD_NOT_FOUND when no file is there (or the path
// is not absolute), ERROR_BAD_EXE_FORMAT when the file does not load.
ModuleHandle LoadLibrary(const std::string& absolute_path);
// Null with ERROR_PROC_NOT_FOUND when |module| has no such export.
void* GetProcAddress(ModuleHandle module, const char* name);
bool FreeLibrary(ModuleHandle module);
// The loader's message for this thread's last failure; empty if none.
std::string LastLibraryError();

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_DYNAMIC_LIBRARY_H_
