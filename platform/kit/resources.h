// Resources embedded in the executable, found by (type, id) as FindResource
// finds them on Windows. The build links each resource's bytes into the
// executable and registers them here before main (cmake/JrnResources.cmake).
#ifndef JRN_PLATFORM_KIT_RESOURCES_H_
#define JRN_PLATFORM_KIT_RESOURCES_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace jrn::kit {

constexpr int IDR_SKIN_ZIP = 201;
constexpr int IDI_APP_ICON = 202;
inline constexpr const char kSkinResourceType[] = "ZIPRES";
inline constexpr const char kIconResourceType[] = "ICON";

struct ResourceData {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool empty() const { return data == nullptr; }
};

// Thread-safe. The bytes must stay valid for the life of the process. A
// second registration of the same (type, id) replaces the first.
void RegisterResource(const std::string& type, int id, const void* data,
                      size_t size);
// Empty when nothing is registered under (type, id); type compares exactly.
ResourceData FindResource(const std::string& type, int id);

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_RESOURCES_H_
