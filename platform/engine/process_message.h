// A named message between the browser process and a renderer, with typed
// list arguments.
#ifndef JRN_PLATFORM_ENGINE_PROCESS_MESSAGE_H_
#define JRN_PLATFORM_ENGINE_PROCESS_MESSAGE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/engine/value.h"

namespace jrn::engine {

enum ProcessId {
  PID_BROWSER,
  PID_RENDERER,
};

// The frame a renderer's message came from, as the engine saw it when the
// message left the renderer; nothing in the page can set it. An empty
// origin means unknown (sent outside any frame).
struct MessageSender {
  int32_t frame_id = 0;
  bool is_main_frame = false;
  std::string origin;      // "scheme://host[:port]", "null" when opaque
  std::string top_origin;  // the origin of the page's main frame
};

class ProcessMessage {
 public:
  static std::shared_ptr<ProcessMessage> Create(std::string name) {
    return std::make_shared<ProcessMessage>(std::move(name));
  }
  explicit ProcessMessage(std::string name) : name_(std::move(name)) {}

  const std::string& GetName() const { return name_; }
  ListValue* GetArgumentList() { return &args_; }
  const ListValue& args() const { return args_; }

  // Set by the engine on messages it delivers from a renderer.
  const MessageSender& sender() const { return sender_; }
  void set_sender(MessageSender sender) { sender_ = std::move(sender); }

 private:
  std::string name_;
  ListValue args_;
  MessageSender sender_;
};

using ProcessMessagePtr = std::shared_ptr<ProcessMessage>;

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_PROCESS_MESSAGE_H_
