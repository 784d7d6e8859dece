// Crashes on purpose, in the way its first argument names, with the crash
// handler installed during static initialisation as the launcher does.
//   null_write | abort | stack_overflow | worker_null_write |
//   closing_null_write | hanging_callback_null_write |
//   faulting_callback_null_write | exit_cleanly
// The version and channel come from CRASH_VICTIM_VERSION and
// CRASH_VICTIM_CHANNEL; the callback appends the dump path it receives to
// the file named by CRASH_VICTIM_CALLBACK_FILE (and, in the hanging mode,
// then never returns, or faults).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Common/Utils/MiniDump.h"
#include "base/string_conversions.h"
#include "platform/os/crash_signals.h"

namespace {

StringW FromEnv(const char* name) {
  const char* value = getenv(name);
  return jrn::base::Utf8ToWide(value ? value : "");
}

void OnDumpWritten(const StringW& dump_path) {
  const char* file = getenv("CRASH_VICTIM_CALLBACK_FILE");
  if (!file) return;
  if (FILE* out = fopen(file, "a")) {
    fprintf(out, "%s\n", jrn::base::WideToUtf8(dump_path).c_str());
    fclose(out);
  }
  if (getenv("CRASH_VICTIM_CALLBACK_FAULTS")) {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 7;  // as if the heap the callback uses were broken
  }
  if (getenv("CRASH_VICTIM_CALLBACK_HANGS")) {
    for (;;) pause();  // as if stuck on a lock the crashed thread holds
  }
}

const bool g_installed = [] {
  CMiniDump::Install(FromEnv("CRASH_VICTIM_VERSION"),
                     FromEnv("CRASH_VICTIM_CHANNEL"), &OnDumpWritten);
  return true;
}();

__attribute__((noinline)) void CrashByNullWrite() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 42;
}

__attribute__((noinline)) void CrashByAbort() { abort(); }

__attribute__((noinline)) int CrashByStackOverflow(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return frame[0];  // never: keeps the recursion unbounded
  return CrashByStackOverflow(depth + 1) + frame[depth % 512];
}

__attribute__((noinline)) void CrashOnWorkerThread() {
  std::thread worker([] { CrashByNullWrite(); });
  worker.join();
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "null_write") CrashByNullWrite();
  if (mode == "abort") CrashByAbort();
  if (mode == "stack_overflow") return CrashByStackOverflow(0);
  if (mode == "worker_null_write") CrashOnWorkerThread();
  if (mode == "closing_null_write") {
    CMiniDump::SetMainWindowClosing(true);
    CrashByNullWrite();
  }
  if (mode == "hanging_callback_null_write") {
    setenv("CRASH_VICTIM_CALLBACK_HANGS", "1", 1);
    CrashByNullWrite();
  }
  if (mode == "faulting_callback_null_write") {
    setenv("CRASH_VICTIM_CALLBACK_FAULTS", "1", 1);
    CrashByNullWrite();
  }
  return mode == "exit_cleanly" ? 0 : 3;
}
