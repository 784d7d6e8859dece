// Shared state of the sample plug-in. Controlled through two environment
// variables read on every call:
//   VORNUI_SAMPLE_RECORD   file that receives one line per call
//   VORNUI_SAMPLE_CONTROL  file of "key=value" lines:
//     reply=echo|thread|badjson|none   how page messages are answered
//     block_until=<path>               sends wait until that file exists
//     start_block_until=<path>         VivOdor_Start waits likewise
#ifndef STANDINS_SAMPLE_PLUGIN_SAMPLE_PLUGIN_STATE_H_
#define STANDINS_SAMPLE_PLUGIN_SAMPLE_PLUGIN_STATE_H_

#include <cstdint>
#include <string>

#include "Launcher/Logic/VivOdorExports.h"

#define VORNUI_EXPORT extern "C" __attribute__((visibility("default")))

namespace sample_plugin {

struct Control {
  std::string reply = "echo";
  std::string block_until;
  std::string start_block_until;
};

Control ReadControl();
// Waits until |path| exists (60 s cap: a forgotten release never hangs CI).
void WaitForFile(const std::string& path);
void Record(const std::string& line);
std::string ThreadTag();

void SetCallback(VivOdorReplyCallbackFn callback, uint64_t user_value);
// Replies on the calling thread; nothing before Start.
void Reply(int32_t type, const std::string& text);
// Replies from the plug-in's own threads (started by Start).
void QueueReply(int32_t type, const std::string& text);
void StartReplyThreads();
void StopReplyThreads();

}  // namespace sample_plugin

#endif  // STANDINS_SAMPLE_PLUGIN_SAMPLE_PLUGIN_STATE_H_
