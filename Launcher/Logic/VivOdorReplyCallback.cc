#include "Launcher/Logic/VivOdorReplyCallback.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "base/logging.h"

namespace {

// Never destroyed: a plug-in thread may reply while the process's statics
// are being torn down, and must still find the registry (and drop).
std::shared_mutex& HandlersLock() {
  static std::shared_mutex* const lock = new std::shared_mutex;
  return *lock;
}

std::vector<VivOdorReplyHandler*>& Handlers() {
  static std::vector<VivOdorReplyHandler*>* const handlers =
      new std::vector<VivOdorReplyHandler*>;
  return *handlers;
}

}  // namespace

uint64_t ReplyUserValue(VivOdorReplyHandler* handler) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handler));
}

void RegisterReplyHandler(VivOdorReplyHandler* handler) {
  if (!handler) return;
  std::unique_lock<std::shared_mutex> hold(HandlersLock());
  auto& list = Handlers();
  if (std::find(list.begin(), list.end(), handler) == list.end())
    list.push_back(handler);
}

void UnregisterReplyHandler(VivOdorReplyHandler* handler) {
  std::unique_lock<std::shared_mutex> hold(HandlersLock());
  auto& list = Handlers();
  list.erase(std::remove(list.begin(), list.end(), handler), list.end());
}

extern "C" void VivOdorReplyCallback(int32_t type, const char* data,
                                     int32_t length, uint64_t user_value) {
  if ((user_value & 0xFFFFFFFFull) == 0) return;
  // A length the bytes cannot have would make the handler's copy run off.
  if (length < 0 || (!data && length != 0)) return;
  {
    std::shared_lock<std::shared_mutex> hold(HandlersLock());
    for (VivOdorReplyHandler* handler : Handlers()) {
      if (ReplyUserValue(handler) == user_value) {
        handler->OnHandleVivOdorMsgReply(type, data, length);
        return;
      }
    }
  }
  // Typically a reply after the stop: the window it names may be gone.
  LOG(INFO) << "VivOdorReplyCallback: reply type " << type << " of " << length
            << " bytes dropped, no window registered for it";
}
