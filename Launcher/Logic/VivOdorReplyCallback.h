// The reply callback handed to VivOdor_Start. The user value is the address
// of the registered reply handler (the main window); a value whose low 32
// bits are zero, or that names no registered handler, is ignored.
// Runs on whatever thread the plug-in calls it from.
#ifndef LAUNCHER_LOGIC_VIVODOR_REPLY_CALLBACK_H_
#define LAUNCHER_LOGIC_VIVODOR_REPLY_CALLBACK_H_

#include <cstdint>

// Implemented by the main window (OnHandleVivOdorMsgReply of DlgMain).
class VivOdorReplyHandler {
 public:
  // Called on the plug-in's thread; must only parse and post.
  virtual void OnHandleVivOdorMsgReply(int32_t type, const char* data,
                                       int32_t length) = 0;

 protected:
  virtual ~VivOdorReplyHandler() = default;
};

extern "C" void VivOdorReplyCallback(int32_t type, const char* data,
                                     int32_t length, uint64_t user_value);

// The user value that names |handler|.
uint64_t ReplyUserValue(VivOdorReplyHandler* handler);
// A handler receives replies only while registered. Unregister waits for a
// reply that is being delivered to it.
void RegisterReplyHandler(VivOdorReplyHandler* handler);
void UnregisterReplyHandler(VivOdorReplyHandler* handler);

#endif  // LAUNCHER_LOGIC_VIVODOR_REPLY_CALLBACK_H_
