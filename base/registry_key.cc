/*
 * Wraps one registry key that is opened on first use: reads open it read-only, writes reopen it
 * for writing, and the handle is kept until Close or destruction. ReadString first asks for the
 * value's size, then reads into a buffer one unit larger.
 */
#include "base/registry_key.h"

#include <vector>

#include "platform/os/last_error.h"

namespace jrn::base {

RegistryKey::RegistryKey(const StringW& sub_key, platform::RegistryRoot root)
    : root_(root), sub_key_(sub_key) {}

RegistryKey::~RegistryKey() { Close(); }

void RegistryKey::Close() {
  if (handle_ != nullptr) platform::RegCloseKey(handle_);
  handle_ = nullptr;
}

long RegistryKey::EnsureOpen(bool for_write) {
  // An open handle serves any read, but serves a write only when it was opened for writing;
  // otherwise it is closed and reopened. A read after a write therefore reuses the write handle.
  if (handle_ != nullptr && (!for_write || write_access_)) return 0;
  Close();
  const long error = platform::RegOpenKey(root_, sub_key_.str(), for_write, &handle_);
  // Stays false after a failed open, so the next write tries to open again.
  write_access_ = error == 0 && for_write;
  return error;
}

long RegistryKey::ReadString(const StringW& name, StringW& value) {
  if (EnsureOpen(false) != 0) return platform::E_FAIL;
  platform::RegistryType type = platform::REG_NONE;
  uint32_t size = 0;
  if (platform::RegQueryValue(handle_, name.str(), &type, nullptr, &size) != 0 || size == 0) {
    return platform::E_FAIL;
  }
  // The size is in bytes and is rounded down to whole 16-bit units: 7 bytes become 6, which is 3
  // units plus one zero unit.
  size &= ~1u;
  // One unit more than asked for, so the text always ends in a zero.
  std::vector<char16_t> buffer(size / 2 + 1, 0);
  const long error = platform::RegQueryValue(handle_, name.str(), &type, buffer.data(), &size);
  // On a failed read, value is set to empty rather than left unchanged.
  value = StringW(error == 0 ? buffer.data() : u"");
  if (error != 0) return error;
  return type == platform::REG_SZ ? 0 : static_cast<long>(platform::ERROR_INVALID_DATATYPE);
}

long RegistryKey::WriteString(const StringW& name, const StringW& value) {
  if (const long error = EnsureOpen(true)) return error;
  return platform::RegSetString(handle_, name.str(), value.str());
}

long RegistryKey::WriteDword(const StringW& name, uint32_t value) {
  if (const long error = EnsureOpen(true)) return error;
  return platform::RegSetDword(handle_, name.str(), value);
}

}  // namespace jrn::base
