// The unhandled-exception filter stand-in: handlers for SIGSEGV, SIGBUS,
// SIGFPE, SIGILL and SIGABRT that run on an alternate stack and hand the
// crash to one process-wide filter. The filter runs in signal context on
// the crashing thread: until it has written what must survive, it may use
// only async-signal-safe calls (signal_safe.h, minidump_writer.h).
#ifndef JRN_PLATFORM_OS_CRASH_SIGNALS_H_
#define JRN_PLATFORM_OS_CRASH_SIGNALS_H_

#include <cstdint>

namespace jrn::platform {

// What EXCEPTION_POINTERS carries, for one signal.
struct CrashInfo {
  int signal_number;
  int signal_code;         // si_code
  uintptr_t fault_address; // si_addr
  int thread_id;           // kernel id of the crashing thread
  const void* context;     // the ucontext_t of the crash
};

// Filter verdicts. EXCEPTION_EXECUTE_HANDLER ends the process quietly with
// 128 + signal; EXCEPTION_CONTINUE_SEARCH leaves the crash to the system's
// default action (core dump).
constexpr long EXCEPTION_CONTINUE_SEARCH = 0;
constexpr long EXCEPTION_EXECUTE_HANDLER = 1;

using TopLevelExceptionFilter = long (*)(const CrashInfo* info);

// Installs the handlers (once) and the filter, and gives the calling thread
// an alternate stack; from then on every new thread gets one as it starts
// (this file defines pthread_create for the executable). A broken pipe no
// longer ends the process. Null restores the system's default handling.
void SetUnhandledExceptionFilter(TopLevelExceptionFilter filter);

// Gives the calling thread an alternate signal stack (threads do not
// inherit one), so a stack overflow there still reaches the filter. New
// threads get theirs without calling this.
// Released when the thread ends. False when it could not be set up.
bool EnsureCrashStackForThisThread();

// Lets the crash signals reach the handler again on the calling thread.
// The handler runs with them blocked, and a fault while they are blocked
// kills the process outright; the filter calls this so that a fault of its
// own comes back to it. Async-signal-safe.
void UnblockCrashSignalsForThisThread();

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_CRASH_SIGNALS_H_
