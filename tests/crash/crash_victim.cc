// Crashes on purpose, in the way its first argument names, with the crash
// handler installed during static initialisation as the launcher does.
//   null_write | abort | stack_overflow | worker_null_write |
//   glib_thread_stack_overflow | std_thread_stack_overflow |
//   closing_null_write | hanging_callback_null_write |
//   faulting_callback_null_write | two_threads_null_write |
//   uninstalled_null_write | log_line | exit_cleanly
// The version and channel come from CRASH_VICTIM_VERSION and
// CRASH_VICTIM_CHANNEL; the callback appends the dump path it receives to
// the file named by CRASH_VICTIM_CALLBACK_FILE (and, in the hanging mode,
// then never returns, or faults).
#include <glib.h>
#include <unistd.h>

#include <atomic>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Common/Utils/MiniDump.h"
#include "base/logging.h"
#include "base/string_conversions.h"
#include "platform/os/crash_signals.h"

namespace {

StringW FromEnv(const char* name) {
  const char* value = getenv(name);
  return jrn::base::Utf8ToWide(value ? value : "");
}

std::atomic<bool> g_in_callback{false};

// Faults on purpose when asked (below): no undefined-behaviour checks here.
__attribute__((no_sanitize("undefined"))) void OnDumpWritten(const StringW& dump_path) {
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
    // Only the first crashing thread hangs here; a later one returns.
    if (g_in_callback.exchange(true)) return;
    for (;;) pause();  // as if stuck on a lock the crashed thread holds
  }
}

const bool g_installed = [] {
  CMiniDump::Install(FromEnv("CRASH_VICTIM_VERSION"),
                     FromEnv("CRASH_VICTIM_CHANNEL"), &OnDumpWritten);
  return true;
}();

// The fault is the point: the undefined-behaviour checker must not end the
// process before the crash handler sees it.
__attribute__((noinline, no_sanitize("undefined"))) void CrashByNullWrite() {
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

// The empty asm after each call keeps it from becoming a tail call, so the
// caller's frame (a return address into the victim) stays on the stack.
__attribute__((noinline)) void CrashOnWorkerThread() {
  std::thread worker([] {
    CrashByNullWrite();
    asm volatile("" ::: "memory");
  });
  worker.join();
}

// A thread started by a library (GLib), not by our own code.
__attribute__((noinline)) void OverflowOnGlibThread() {
  GThread* thread = g_thread_new(
      "overflow",
      [](gpointer) -> gpointer {
        CrashByStackOverflow(0);
        asm volatile("" ::: "memory");
        return nullptr;
      },
      nullptr);
  g_thread_join(thread);
}

__attribute__((noinline)) void OverflowOnStdThread() {
  std::thread worker([] {
    CrashByStackOverflow(0);
    asm volatile("" ::: "memory");
  });
  worker.join();
}

// The first thread's callback hangs; a second thread crashes meanwhile and
// must get its turn at the dump lock.
__attribute__((noinline)) void CrashOnTwoThreads() {
  setenv("CRASH_VICTIM_CALLBACK_HANGS", "1", 1);
  std::thread second([] {
    while (!g_in_callback.load()) usleep(1000);
    CrashByNullWrite();
    asm volatile("" ::: "memory");
  });
  CrashByNullWrite();
  second.join();
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "null_write") CrashByNullWrite();
  if (mode == "abort") CrashByAbort();
  if (mode == "stack_overflow") return CrashByStackOverflow(0);
  if (mode == "worker_null_write") CrashOnWorkerThread();
  if (mode == "glib_thread_stack_overflow") OverflowOnGlibThread();
  if (mode == "std_thread_stack_overflow") OverflowOnStdThread();
  if (mode == "two_threads_null_write") CrashOnTwoThreads();
  if (mode == "uninstalled_null_write") {
    CMiniDump::Uninstall();
    CrashByNullWrite();
  }
  if (mode == "log_line") {
    LOG(ERROR) << "a line for a standard error nobody reads";
    return 0;
  }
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
