// Writes a minidump of the running process for one crash: header, system
// information, the crashing thread with its context and stack memory, the
// memory list, the module list from /proc/self/maps (with ELF build ids),
// the exception record, the process id and the raw maps text.
// Async-signal-safe: no allocation, no locks; one dump at a time (callers
// serialise). Only the crashing thread is recorded.
#ifndef JRN_PLATFORM_OS_MINIDUMP_WRITER_H_
#define JRN_PLATFORM_OS_MINIDUMP_WRITER_H_

#include "platform/os/crash_signals.h"

namespace jrn::platform {

// Caches what is not safe to ask in signal context (processor count).
// Called by SetUnhandledExceptionFilter; harmless to call again.
void PrepareMinidumpWriter();

// False, with errno set (ENOSPC, EFBIG, ...), when the file could not be
// written completely; the caller must not take what was written for a dump.
// SIGXFSZ is held off on the calling thread meanwhile.
bool WriteMinidump(int fd, const CrashInfo& crash);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_MINIDUMP_WRITER_H_
