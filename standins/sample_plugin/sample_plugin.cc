// The four exports every variant has, plus load and unload marks.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "standins/sample_plugin/sample_plugin_state.h"

namespace {

// Envelopes end in a line feed; the record keeps one line per call.
std::string OneLine(const std::string& text) {
  // A line feed becomes the two characters backslash and n, so 'a\nb' stays on one record line.
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// Runs when the library is loaded, before any export can be called.
__attribute__((constructor)) void OnLoad() { sample_plugin::Record("load"); }
// The watch and reply threads are joined before the state they use is freed, and 'unload' is
// written last.
__attribute__((destructor)) void OnUnload() {
  sample_plugin::StopExitWatch();
  sample_plugin::StopReplyThreads();
  sample_plugin::FreeStateUnlessInside();
  sample_plugin::Record("unload");
}

}  // namespace

VORNUI_EXPORT int32_t VivOdor_Stop() {
  // Counts this call as inside the library, so an unload during a hung call leaves the shared
  // state in place.
  sample_plugin::InsideCall inside;
  // First, so an exit that began before Stop is recorded before "stop".
  sample_plugin::StopExitWatch();
  sample_plugin::Record("stop");
  // The control file is read again on each call, so a test can change behaviour between calls.
  sample_plugin::Control control = sample_plugin::ReadControl();
  // Started before the reply threads stop and the callback is cleared, because the late thread
  // copies the callback now and keeps it after Stop.
  if (!control.late_reply_after.empty())
    sample_plugin::StartLateReplyThread(control.late_reply_after);
  sample_plugin::StopReplyThreads();
  // With the callback cleared, later Reply calls do nothing.
  sample_plugin::SetCallback(nullptr, 0);
  // Hangs once its own threads are joined: the process's exit must not
  // meet them (a joinable thread destroyed at exit ends the process).
  if (control.stop_fault == "hang") sample_plugin::HangForever();
  return 1;
}

VORNUI_EXPORT int32_t VivOdor_SendMsg(int32_t type, const char* text,
                                      int32_t length) {
  sample_plugin::InsideCall inside;
  // A null text or a length of zero or less is recorded as an empty message.
  std::string message = text && length > 0 ? std::string(text, length) : "";
  sample_plugin::Record("send type=" + std::to_string(type) +
                        " len=" + std::to_string(length) +
                        " thread=" + sample_plugin::ThreadTag() +
                        " text=" + OneLine(message));
  sample_plugin::Control control = sample_plugin::ReadControl();
  if (control.send_fault == "hang") sample_plugin::HangForever();
  if (control.send_fault == "crash") sample_plugin::CrashByNullWrite();
  // The send blocks until the file exists, up to about a minute, and 'send_end' then marks its
  // end, so a test can overlap calls.
  if (!control.block_until.empty()) {
    sample_plugin::WaitForFile(control.block_until);
    sample_plugin::Record("send_end text=" + OneLine(message));
  }
  // 'echo' replies on the calling thread before returning, 'thread' replies from a worker thread,
  // and 'badjson' sends a truncated envelope. Other values send nothing.
  if (control.reply == "echo") {
    sample_plugin::Reply(PLUGIN_MSG_REPLY, message);
  } else if (control.reply == "thread") {
    sample_plugin::QueueReply(PLUGIN_MSG_REPLY, message);
  } else if (control.reply == "badjson") {
    sample_plugin::Reply(PLUGIN_MSG_REPLY, "{\"bus\":\"x\",\"data\":[1,");
  }
  return 1;
}

VORNUI_EXPORT int32_t VivOdor_PostEvent(int32_t event, uint64_t value) {
  sample_plugin::InsideCall inside;
  sample_plugin::Record("event " + std::to_string(event) + " " +
                        std::to_string(value));
  return 1;
}

VORNUI_EXPORT int32_t VivOdor_SetBaseInfo(const char* channel,
                                          int32_t channel_length,
                                          const char* version,
                                          int32_t version_length,
                                          uint64_t exit_event, int32_t review) {
  sample_plugin::InsideCall inside;
  sample_plugin::Record(
      std::string("base_info channel=") + (channel ? channel : "") +
      " channel_len=" + std::to_string(channel_length) +
      " version=" + (version ? version : "") +
      " version_len=" + std::to_string(version_length) +
      " exit_event=" + std::to_string(exit_event) +
      " review=" + std::to_string(review));
  // A repeated call leaves the first watch running.
  sample_plugin::StartExitWatch(exit_event);
  return 1;
}
