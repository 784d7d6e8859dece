/*
 * Keeps the process-wide map from handle to NativeWindow behind a mutex, so handle checks work
 * from any thread; a handle is a counter value cast to HWND, and erasing it makes every later
 * lookup return null.
 */
#include "platform/kit/native_window.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace jrn::kit {
namespace {

struct Table {
  std::mutex lock;
  uintptr_t next = 1;
  std::unordered_map<uintptr_t, NativeWindow*> windows;
};

Table& T() {
  // Never deleted, so lookups still work during static destruction.
  static Table* t = new Table;
  return *t;
}

}  // namespace

HWND RegisterWindow(NativeWindow* window) {
  Table& t = T();
  std::lock_guard<std::mutex> hold(t.lock);
  uintptr_t id = t.next++;
  t.windows[id] = window;
  return reinterpret_cast<HWND>(id);
}

void UnregisterWindow(HWND hwnd) {
  Table& t = T();
  std::lock_guard<std::mutex> hold(t.lock);
  t.windows.erase(reinterpret_cast<uintptr_t>(hwnd));
}

NativeWindow* LookupWindow(HWND hwnd) {
  Table& t = T();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.windows.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == t.windows.end() ? nullptr : it->second;
}

bool IsLiveWindow(HWND hwnd) { return LookupWindow(hwnd) != nullptr; }

}  // namespace jrn::kit
