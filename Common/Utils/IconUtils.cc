// Icons, cached per path for the life of the process.
#include <map>
#include <mutex>

#include "Common/Utils/Utils.h"
#include "base/string_conversions.h"

HICON LoadIconFile(const StringW& path) {
  static std::mutex lock;
  static std::map<std::u16string, HICON> cache;  // never freed, by contract
  std::lock_guard<std::mutex> hold(lock);
  auto found = cache.find(path.str());
  if (found != cache.end()) return found->second;
  HICON icon = jrn::platform::LoadIconImage(jrn::base::WideToUtf8(path).str(),
                                            jrn::platform::SystemIconSize());
  if (icon) cache.emplace(path.str(), icon);
  return icon;
}
