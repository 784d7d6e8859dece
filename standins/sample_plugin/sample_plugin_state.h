// Shared state of the sample plug-in. Controlled through two environment
// variables read on every call:
//   VORNUI_SAMPLE_RECORD   file that receives one line per call
//   VORNUI_SAMPLE_CONTROL  file of "key=value" lines:
//     reply=echo|thread|badjson|none   how page messages are answered
//     block_until=<path>               sends wait until that file exists
//     start_block_until=<path>         VivOdor_Start waits likewise
//     send_fault=hang|crash            sends never return / write to null
//     stop_fault=hang                  VivOdor_Stop never returns
//     late_reply_after=<path>          VivOdor_Stop leaves a thread that
//                                      replies once that file exists
// The exit handle of VivOdor_SetBaseInfo is always watched ("exit_seen").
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
  std::string send_fault;
  std::string stop_fault;
  std::string late_reply_after;
};

Control ReadControl();
// Waits until |path| exists (60 s cap: a forgotten release never hangs CI).
void WaitForFile(const std::string& path);
void Record(const std::string& line);
// A call that never comes back; touches nothing the process tears down.
[[noreturn]] void HangForever();
// Counts a thread inside the library for one scope (every export, the late
// reply thread).
class InsideCall {
 public:
  InsideCall();
  ~InsideCall();
};
// At unload, after StopReplyThreads: frees the shared state, unless a
// thread is inside the library (then it is left for the process's end).
void FreeStateUnlessInside();
// A plug-in fault: a write through a null pointer.
void CrashByNullWrite();
// After Stop: a thread of the library's own that replies with "late" once
// |path| exists, through the callback Stop was about to forget. It keeps
// the library mapped, as a plug-in whose threads outlive Stop must.
void StartLateReplyThread(const std::string& path);
std::string ThreadTag();

void SetCallback(VivOdorReplyCallbackFn callback, uint64_t user_value);
void GetCallback(VivOdorReplyCallbackFn* callback, uint64_t* user_value);
// Replies on the calling thread; nothing before Start.
void Reply(int32_t type, const std::string& text);
// Replies from the plug-in's own threads (started by Start).
void QueueReply(int32_t type, const std::string& text);
void StartReplyThreads();
void StopReplyThreads();
// From VivOdor_SetBaseInfo: a thread of the library's own waits on the exit
// handle and records "exit_seen" once it is readable.
void StartExitWatch(uint64_t exit_handle);
// Ends that thread; an exit that began before has been recorded by then.
void StopExitWatch();

}  // namespace sample_plugin

#endif  // STANDINS_SAMPLE_PLUGIN_SAMPLE_PLUGIN_STATE_H_
