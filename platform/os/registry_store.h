// The registry stand-in: one REGEDIT4-form text file per key under
// $XDG_CONFIG_DIRS' first entry (default /etc/xdg) + "/" + the key path
// ('\' becomes '/', ".reg" appended). Key and value names compare
// without case.
// Writes are atomic (temp file + rename) under an flock; a store that
// cannot be written fails like a registry without rights.
#ifndef JRN_PLATFORM_OS_REGISTRY_STORE_H_
#define JRN_PLATFORM_OS_REGISTRY_STORE_H_

#include <cstdint>
#include <string>

namespace jrn::platform {

enum RegistryRoot { HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER };
enum RegistryType : uint32_t { REG_NONE = 0, REG_SZ = 1, REG_DWORD = 4 };

struct RegistryKeyData;
using RegistryHandle = RegistryKeyData*;

// Return values are Windows error codes (0 = ERROR_SUCCESS).
long RegOpenKey(RegistryRoot root, const std::u16string& sub_key,
                bool for_write, RegistryHandle* out);
// |data| null asks for the size only; |*size| is in bytes, a REG_SZ value
// counting its UTF-16 terminating zero.
long RegQueryValue(RegistryHandle key, const std::u16string& name,
                   RegistryType* type, void* data, uint32_t* size);
long RegSetString(RegistryHandle key, const std::u16string& name,
                  const std::u16string& value);
long RegSetDword(RegistryHandle key, const std::u16string& name,
                 uint32_t value);
void RegCloseKey(RegistryHandle key);

// The file that holds |sub_key| of |root| as spelled (HKCU lives under
// $XDG_CONFIG_HOME); opening matches each component without case.
std::string RegistryFilePath(RegistryRoot root, const std::u16string& sub_key);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_REGISTRY_STORE_H_
