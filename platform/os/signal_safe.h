// Async-signal-safe calls for the crash path: fixed buffers, no allocation,
// no locks, nothing that another thread could be holding.
#ifndef JRN_PLATFORM_OS_SIGNAL_SAFE_H_
#define JRN_PLATFORM_OS_SIGNAL_SAFE_H_

#include <cstddef>
#include <cstdint>

namespace jrn::platform::signal_safe {

// Text into a buffer of |capacity| bytes, always zero-terminated. Each
// returns the new length, or |capacity| when the text did not fit.
size_t Append(char* buffer, size_t capacity, size_t length, const char* text);
size_t AppendDecimal(char* buffer, size_t capacity, size_t length,
                     int64_t value);

// The executable's full path (/proc/self/exe); 0 when unknown.
size_t ExecutablePath(char* buffer, size_t capacity);
int64_t SecondsSince1970();
int CurrentThreadId();
int CurrentProcessId();
int LastError();  // errno

bool PathExists(const char* path);
bool MakeDirectory(const char* path);  // one level, 0700; an existing one is fine
// 0600, not through a link; an existing file of ours loses group and other
// bits. -1 on failure.
int CreateFileForWrite(const char* path);
// False, with errno set, when closing reported a failed write.
bool CloseFile(int fd);
// rename(2) and unlink(2); false with errno set.
bool RenameFile(const char* from, const char* to);
bool RemoveFile(const char* path);

// Starts argv[0] with |argv| (null-terminated) in |working_dir|, without a
// shell and without fork handlers. True once the program runs; false with
// |*error| = errno of the failed start.
bool StartProcess(const char* const* argv, const char* working_dir,
                  int* error);

// Ends the process with |exit_code| (exit code 0 by default) when
// |seconds| pass before the crash path finishes; |on_expiry|, when given,
// runs first, in signal context.
void ArmWatchdog(unsigned seconds, int exit_code,
                 void (*on_expiry)() = nullptr);
[[noreturn]] void TerminateCurrentProcess(int exit_code);
// Sleeps the calling thread (nanosleep, resumed after signals).
void SleepMilliseconds(unsigned milliseconds);

}  // namespace jrn::platform::signal_safe

#endif  // JRN_PLATFORM_OS_SIGNAL_SAFE_H_
