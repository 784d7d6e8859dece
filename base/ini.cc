/*
 * Reads and writes ini values through the platform's private-profile calls, converting the stored
 * path to UTF-8 on every call. Read retries with a larger buffer until the value fits.
 */
#include "base/ini.h"

#include <memory>
#include <new>

#include "base/string_conversions.h"
#include "platform/os/last_error.h"
#include "platform/os/profile_file.h"

namespace jrn::base {

void Ini::SetPath(const StringW& path) { path_ = path.Left(259); }

bool Ini::Read(const StringW& section, const StringW& key, StringW& value) const {
  if (path_.IsEmpty()) return false;
  const std::string path = WideToUtf8(path_).str();
  uint32_t size = 255;
  while (true) {
    std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[size]);
    if (!buffer) return false;
    const uint32_t length = platform::GetPrivateProfileString(section.str(), key.str(), u"",
                                                              buffer.get(), size, path);
    // Taken right after the profile call, before anything else can overwrite it.
    const unsigned long error = platform::GetLastError();
    // A return of size - 1 means the value may have been cut: for example, a 300-unit value in the
    // first 255-unit buffer returns 254, so the buffer grows to 1279 and the read repeats.
    if (length == size - 1) {  // cut: read again with more room
      size += 1024;
      continue;
    }
    value = StringW(buffer.get());
    // A non-empty value is always success; an empty one counts as success only when the call left
    // error 0.
    return length != 0 || error == 0;
  }
}

bool Ini::Write(const StringW& key, const StringW& value) const {
  if (path_.IsEmpty() || key.IsEmpty()) return false;
  return platform::WritePrivateProfileString(u"app", &key.str(), &value.str(),
                                             WideToUtf8(path_).str());
}

}  // namespace jrn::base
