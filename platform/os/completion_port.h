// The I/O completion port stand-in: a thread-safe packet queue with the
// Windows contract. Packets come out first in, first out; each Get takes at
// most one packet. Closing wakes every waiter, which then fails.
// Thread-safe; the owner destroys the port only after its waiters are gone.
#ifndef JRN_PLATFORM_OS_COMPLETION_PORT_H_
#define JRN_PLATFORM_OS_COMPLETION_PORT_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace jrn::platform {

constexpr uint32_t INFINITE = 0xFFFFFFFFu;

struct CompletionPacket {
  uint32_t bytes = 0;
  uintptr_t key = 0;
  void* overlapped = nullptr;
};

class CompletionPort {
 public:
  CompletionPort() = default;
  CompletionPort(const CompletionPort&) = delete;
  CompletionPort& operator=(const CompletionPort&) = delete;

  // PostQueuedCompletionStatus. False once the port is closed.
  bool Post(uint32_t bytes, uintptr_t key, void* overlapped);
  // GetQueuedCompletionStatus. False on time-out (last error ETIMEDOUT) or
  // when the port is closed and empty.
  bool Get(CompletionPacket* packet, uint32_t timeout_ms);
  // CloseHandle: later posts fail, waiters return false.
  void Close();
  size_t pending() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable ready_;
  std::deque<CompletionPacket> packets_;
  bool closed_ = false;
};

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_COMPLETION_PORT_H_
