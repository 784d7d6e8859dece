/*
 * Wraps dlopen, dlsym and dlclose. Each failure is recorded as a Windows error code through
 * SetLastError, and the loader's text goes into a per-thread string that LastLibraryError returns.
 */
#include "platform/os/dynamic_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include "platform/os/last_error.h"

namespace jrn::platform {
namespace {

thread_local std::string g_last_library_error;

void Fail(unsigned long code, const char* text) {
  // dlerror can return null, which is stored as empty text.
  g_last_library_error = text ? text : "";
  SetLastError(code);
}

}  // namespace

ModuleHandle LoadLibrary(const std::string& absolute_path) {
  if (absolute_path.empty() || absolute_path[0] != '/') {
    Fail(ERROR_MOD_NOT_FOUND, "not an absolute path");
    return nullptr;
  }
  // Checking for the file first separates a missing file (ERROR_MOD_NOT_FOUND) from a file dlopen
  // rejects.
  if (access(absolute_path.c_str(), F_OK) != 0) {
    Fail(ERROR_MOD_NOT_FOUND, "no such file");
    return nullptr;
  }
  // RTLD_NOW binds every symbol at once, so a missing dependency fails here; RTLD_LOCAL keeps the
  // library's symbols out of other libraries' lookups.
  void* module = dlopen(absolute_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    Fail(ERROR_BAD_EXE_FORMAT, dlerror());
    return nullptr;
  }
  // Success clears the text but leaves errno as it is.
  g_last_library_error.clear();
  return module;
}

void* GetProcAddress(ModuleHandle module, const char* name) {
  if (!module || !name) {
    Fail(ERROR_PROC_NOT_FOUND, "no module or name");
    return nullptr;
  }
  // Clears any older message, so the text read below belongs to this dlsym.
  dlerror();
  void* symbol = dlsym(module, name);
  if (!symbol) {
    Fail(ERROR_PROC_NOT_FOUND, dlerror());
    return nullptr;
  }
  return symbol;
}

bool FreeLibrary(ModuleHandle module) {
  if (!module) return false;
  if (dlclose(module) != 0) {
    Fail(ERROR_BAD_EXE_FORMAT, dlerror());
    return false;
  }
  return true;
}

std::string LastLibraryError() { return g_last_library_error; }

}  // namespace jrn::platform
