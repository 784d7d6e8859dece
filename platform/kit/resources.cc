/*
 * Keeps a mutex-guarded map from (type, id) to a pointer and length into bytes held elsewhere;
 * registering stores the pair, and lookup copies it out or returns an empty ResourceData.
 */
#include "platform/kit/resources.h"

#include <map>
#include <mutex>
#include <utility>

namespace jrn::kit {
namespace {

struct Registry {
  std::mutex lock;
  std::map<std::pair<std::string, int>, ResourceData> entries;
};

// Function-local so that registrations made by static initialisers of other
// objects find it constructed.
Registry& GetRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

void RegisterResource(const std::string& type, int id, const void* data,
                      size_t size) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  // operator[] overwrites any earlier entry for the same key; only the pointer and size are
  // stored, not the bytes.
  r.entries[{type, id}] = ResourceData{static_cast<const uint8_t*>(data), size};
}

ResourceData FindResource(const std::string& type, int id) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.entries.find({type, id});
  return it == r.entries.end() ? ResourceData{} : it->second;
}

}  // namespace jrn::kit
