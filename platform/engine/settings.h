// Process-wide engine settings, given once to Initialize.
#ifndef JRN_PLATFORM_ENGINE_SETTINGS_H_
#define JRN_PLATFORM_ENGINE_SETTINGS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/engine_log.h"

namespace jrn::engine {

struct Settings {
  // The web processes run in the engine's sandbox unless this is set.
  bool no_sandbox = false;
  // Callbacks run on the engine's own UI thread. On GTK that is the main
  // loop's thread whatever the value; kept for the library's shape.
  bool multi_threaded_message_loop = false;
  // The engine then ignores the process's own command line switches.
  bool command_line_args_disabled = false;
  bool windowless_rendering_enabled = false;
  // Session cookies survive a restart (needs |cache_path|).
  bool persist_session_cookies = false;
  // Refused by the engine: certificate errors always cancel the request.
  bool ignore_certificate_errors = false;
  std::string user_agent;  // empty: the engine's own
  std::string locale;
  std::string accept_language_list;  // comma separated
  // Profile data (local storage, databases, cookies when persistent).
  std::string user_data_path;
  // Where an earlier version kept the profile data (beside its cache): moved
  // to |user_data_path| at the first start that has both.
  std::string former_user_data_path;
  // Disk cache; empty keeps every site datum in memory only.
  std::string cache_path;
  std::string log_file;  // relative names are placed beside the executable
  LogSeverity log_severity = LOGSEVERITY_DEFAULT;
  uint32_t background_color = 0;  // ARGB; 0 keeps the engine's white
  // Extra switches handed to every renderer's process entry.
  std::vector<std::string> renderer_switches;
};

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_SETTINGS_H_
