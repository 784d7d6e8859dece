// Names of the engine's own user messages between the browser process and
// the web-process extension. Library process messages may not use the
// prefix; the engine refuses to send them.
#ifndef JRN_PLATFORM_ENGINE_WEBKIT_CODEC_INTERNAL_MESSAGES_H_
#define JRN_PLATFORM_ENGINE_WEBKIT_CODEC_INTERNAL_MESSAGES_H_

#include <string>

namespace jrn::engine {

inline constexpr char kInternalPrefix[] = "jrn-engine:";
// extension -> view: (i s b) folded frame id, URL, is main frame.
inline constexpr char kFrameCreatedMessage[] = "jrn-engine:frame";
// extension -> view: (i) folded frame id.
inline constexpr char kFrameGoneMessage[] = "jrn-engine:frame-gone";
// view -> extension: (i s s i) frame id, code, script URL, first line.
inline constexpr char kRunScriptMessage[] = "jrn-engine:run-script";
// extension -> view: (a(iiiib)) the main frame's draggable regions: x, y,
// width, height, draggable.
inline constexpr char kDragRegionsMessage[] = "jrn-engine:drag-regions";
// extension -> context: (s) one finished engine log line.
inline constexpr char kLogLineMessage[] = "jrn-engine:log";

inline bool IsInternalMessageName(const std::string& name) {
  return name.rfind(kInternalPrefix, 0) == 0;
}

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_WEBKIT_CODEC_INTERNAL_MESSAGES_H_
