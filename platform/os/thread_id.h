#ifndef JRN_PLATFORM_OS_THREAD_ID_H_
#define JRN_PLATFORM_OS_THREAD_ID_H_

namespace jrn::platform {

// The kernel's id of the calling thread, like GetCurrentThreadId.
unsigned long CurrentThreadId();

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_THREAD_ID_H_
