#include "platform/os/pollable_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace jrn::platform {

namespace {

// Semaphore mode takes one per read: a waiter that reads the descriptor
// cannot make it unreadable for the others.
constexpr uint64_t kSignalledCount = uint64_t{1} << 62;

}  // namespace

PollableEvent::PollableEvent()
    : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE)) {}

PollableEvent::~PollableEvent() {
  if (fd_ >= 0 && !keep_open_.load()) close(fd_);
}

void PollableEvent::Signal() {
  if (fd_ < 0 || signalled_.exchange(true)) return;
  const uint64_t count = kSignalledCount;
  ssize_t written;
  do {
    written = write(fd_, &count, sizeof(count));
  } while (written < 0 && errno == EINTR);
  // EAGAIN: another writer filled the count, so it is readable already.
}

bool PollableEvent::Wait(int timeout_ms) const {
  if (fd_ < 0) return signalled_.load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  pollfd entry = {fd_, POLLIN, 0};
  int wait_ms = timeout_ms;
  for (;;) {
    const int ready = poll(&entry, 1, wait_ms);
    if (ready >= 0 || errno != EINTR) return ready > 0 && (entry.revents & POLLIN);
    if (timeout_ms < 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }
}

}  // namespace jrn::platform
