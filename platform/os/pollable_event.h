// A manual-reset event whose handle is a file descriptor (an eventfd):
// code that knows nothing of ours, such as a plug-in written in C, waits on
// it with poll(). Unsignalled at construction; once signalled it reports
// POLLIN for good, also to a waiter that reads it (the count only drops by
// one per read). Not inherited by child processes.
//
// Signal, IsSignalled and Wait on any thread; the owner destroys it.
#ifndef JRN_PLATFORM_OS_POLLABLE_EVENT_H_
#define JRN_PLATFORM_OS_POLLABLE_EVENT_H_

#include <atomic>

namespace jrn::platform {

class PollableEvent {
 public:
  PollableEvent();
  // Closes the descriptor unless KeepOpenForever was called.
  ~PollableEvent();
  PollableEvent(const PollableEvent&) = delete;
  PollableEvent& operator=(const PollableEvent&) = delete;

  // -1 when the descriptor could not be created (no descriptor left).
  int fd() const { return fd_; }
  // Idempotent. Never blocks, whatever another writer did to the count.
  void Signal();
  bool IsSignalled() const { return Wait(0); }
  // True when signalled within |timeout_ms| (-1 waits for ever).
  bool Wait(int timeout_ms) const;
  // For a descriptor a thread we no longer control may still wait on: a
  // closed number could be reused by an unrelated file under that waiter.
  void KeepOpenForever() { keep_open_.store(true); }

 private:
  const int fd_;
  std::atomic<bool> signalled_{false};
  std::atomic<bool> keep_open_{false};
};

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_POLLABLE_EVENT_H_
