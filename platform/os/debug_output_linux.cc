/*
 * Writes the bytes to standard error, retrying on EINTR and continuing after partial writes until
 * all are out or a write fails.
 */
#include "platform/os/debug_output.h"

#include <unistd.h>

#include <cerrno>

namespace jrn::platform {

void OutputDebugStringA(const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = write(STDERR_FILENO, text, length);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes also stops the loop, so it cannot spin forever.
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

}  // namespace jrn::platform
