/*
 * Returns the kernel thread id, calling gettid once per thread and caching the result in a
 * thread-local.
 */
#include "platform/os/thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace jrn::platform {

unsigned long CurrentThreadId() {
  thread_local const unsigned long id =
      static_cast<unsigned long>(syscall(SYS_gettid));
  return id;
}

}  // namespace jrn::platform
