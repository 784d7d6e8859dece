// A key of the registry store, read-only unless a setter is used.
#ifndef JRN_BASE_REGISTRY_KEY_H_
#define JRN_BASE_REGISTRY_KEY_H_

#include <cstdint>

#include "base/string_w.h"
#include "platform/os/registry_store.h"

namespace jrn::base {

class RegistryKey {
 public:
  explicit RegistryKey(const StringW& sub_key,
                       platform::RegistryRoot root = platform::HKEY_LOCAL_MACHINE);
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // 0 on success or an error code: E_FAIL when the key or value is missing
  // or empty, ERROR_INVALID_DATATYPE (1804) for a value that is not REG_SZ
  // (|value| then holds its bytes read as text). Opens the key on first use.
  long ReadString(const StringW& name, StringW& value);
  // Create the key when needed. ERROR_ACCESS_DENIED for a store that
  // cannot be written, ERROR_INVALID_PARAMETER for a text with a line break.
  long WriteString(const StringW& name, const StringW& value);
  long WriteDword(const StringW& name, uint32_t value);
  void Close();

  const StringW& sub_key() const { return sub_key_; }

 private:
  long EnsureOpen(bool for_write);

  platform::RegistryRoot root_;
  StringW sub_key_;
  platform::RegistryHandle handle_ = nullptr;
  bool write_access_ = false;
};

}  // namespace jrn::base

#endif  // JRN_BASE_REGISTRY_KEY_H_
