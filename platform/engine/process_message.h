// A named message between the browser process and a renderer, with typed
// list arguments.
#ifndef JRN_PLATFORM_ENGINE_PROCESS_MESSAGE_H_
#define JRN_PLATFORM_ENGINE_PROCESS_MESSAGE_H_

#include <memory>
#include <string>

#include "platform/engine/value.h"

namespace jrn::engine {

enum ProcessId {
  PID_BROWSER,
  PID_RENDERER,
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

 private:
  std::string name_;
  ListValue args_;
};

using ProcessMessagePtr = std::shared_ptr<ProcessMessage>;

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_PROCESS_MESSAGE_H_
