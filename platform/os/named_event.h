// Named events that another process can wait on and signal. The waiter
// binds a datagram socket named after the event in the user's private
// runtime folder (so only the same user can reach it); a signal is one
// datagram. The event vanishes with its waiter.
#ifndef JRN_PLATFORM_OS_NAMED_EVENT_H_
#define JRN_PLATFORM_OS_NAMED_EVENT_H_

#include <memory>
#include <string>

namespace jrn::platform {

class NamedEventWaiter {
 public:
  // Null when the event already has a waiter or cannot be created.
  static std::unique_ptr<NamedEventWaiter> Create(const std::u16string& name);
  ~NamedEventWaiter();
  NamedEventWaiter(const NamedEventWaiter&) = delete;
  NamedEventWaiter& operator=(const NamedEventWaiter&) = delete;

  // True when signalled within |timeout_ms| (-1 waits for ever).
  bool Wait(int timeout_ms);

 private:
  NamedEventWaiter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// OpenEvent + SetEvent: false when no process waits on |name|.
bool SignalNamedEvent(const std::u16string& name);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_NAMED_EVENT_H_
