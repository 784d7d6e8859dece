/*
 * Begins a session. It records the user value in hex and may wait for a control file. It then
 * stores the callback and starts the reply threads, so queued replies need Start first.
 */
#include "standins/sample_plugin/sample_plugin_state.h"

#include <cstdio>

VORNUI_EXPORT int32_t VivOdor_Start(VivOdorReplyCallbackFn callback,
                                    uint64_t user_value) {
  sample_plugin::InsideCall inside;
  char user[32];
  snprintf(user, sizeof(user), "%llx",
           static_cast<unsigned long long>(user_value));
  sample_plugin::Record(std::string("start user=") + user);
  sample_plugin::Control control = sample_plugin::ReadControl();
  if (!control.start_block_until.empty()) {
    sample_plugin::WaitForFile(control.start_block_until);
    sample_plugin::Record("start_end");
  }
  sample_plugin::SetCallback(callback, user_value);
  sample_plugin::StartReplyThreads();
  return 1;
}
