#include "platform/os/crash_signals.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "platform/os/minidump_writer.h"

namespace jrn::platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kAltStackSize = 256 * 1024;

std::atomic<TopLevelExceptionFilter> g_filter{nullptr};
std::atomic<bool> g_installed{false};

// The alternate stack of one thread, released when the thread ends.
struct AltStack {
  void* memory = nullptr;
  ~AltStack() {
    if (!memory) return;
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory, kAltStackSize);
  }
};
thread_local AltStack t_alt_stack;

void RestoreDefault(int signal_number) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

void OnCrashSignal(int signal_number, siginfo_t* info, void* context) {
  CrashInfo crash;
  crash.signal_number = signal_number;
  crash.signal_code = info ? info->si_code : 0;
  crash.fault_address =
      info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  crash.thread_id = static_cast<int>(syscall(SYS_gettid));
  crash.context = context;

  TopLevelExceptionFilter filter = g_filter.load();
  long verdict = filter ? filter(&crash) : EXCEPTION_CONTINUE_SEARCH;
  if (verdict == EXCEPTION_EXECUTE_HANDLER) _exit(128 + signal_number);
  // Leave it to the system: a fault re-runs the instruction on return, a
  // sent signal (abort) is sent again.
  RestoreDefault(signal_number);
  if (info && info->si_code <= 0) {
    syscall(SYS_tgkill, getpid(), crash.thread_id, signal_number);
  }
}

// A broken pipe (standard error closed by whoever started us, say) is no
// crash: writes fail with EPIPE instead. A handler rather than SIG_IGN, so
// programs we start get the default back.
void OnBrokenPipe(int) {}

void IgnoreBrokenPipes() {
  struct sigaction action = {};
  action.sa_handler = OnBrokenPipe;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

struct ThreadStart {
  void* (*routine)(void*);
  void* arg;
};

void* StartWithCrashStack(void* start) {
  const ThreadStart thread = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  if (g_installed.load()) EnsureCrashStackForThisThread();
  return thread.routine(thread.arg);
}

using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*,
                              void* (*)(void*), void*);

PthreadCreate RealPthreadCreate() {
  // The next definition in lookup order: libc's, or a sanitizer's
  // interceptor when one is loaded (which then calls libc's).
  static const PthreadCreate real =
      reinterpret_cast<PthreadCreate>(dlsym(RTLD_NEXT, "pthread_create"));
  return real;
}

}  // namespace

bool EnsureCrashStackForThisThread() {
  if (t_alt_stack.memory) return true;
  void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return false;
  stack_t stack = {};
  stack.ss_sp = memory;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, kAltStackSize);
    return false;
  }
  t_alt_stack.memory = memory;
  return true;
}

void UnblockCrashSignalsForThisThread() {
  sigset_t crash_signals;
  sigemptyset(&crash_signals);
  for (int s : kSignals) sigaddset(&crash_signals, s);
  pthread_sigmask(SIG_UNBLOCK, &crash_signals, nullptr);
}

void SetUnhandledExceptionFilter(TopLevelExceptionFilter filter) {
  g_filter.store(filter);
  if (!filter) {
    if (g_installed.exchange(false))
      for (int s : kSignals) RestoreDefault(s);
    return;
  }
  PrepareMinidumpWriter();
  EnsureCrashStackForThisThread();
  if (g_installed.exchange(true)) return;
  IgnoreBrokenPipes();
  for (int s : kSignals) {
    struct sigaction action = {};
    action.sa_sigaction = OnCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Other crash signals wait while one is being handled on this thread.
    for (int blocked : kSignals) sigaddset(&action.sa_mask, blocked);
    sigaction(s, &action, nullptr);
  }
}

}  // namespace jrn::platform

// Every thread of the process, those that GLib, WebKit and the C++ library
// start included, gets its alternate stack before its own code runs: a
// stack overflow on any thread then still reaches the filter. The
// executable's definition comes first in every library's symbol lookup.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*routine)(void*), void* arg) {
  using jrn::platform::RealPthreadCreate;
  using jrn::platform::ThreadStart;
  const jrn::platform::PthreadCreate real = RealPthreadCreate();
  if (!real) return EAGAIN;
  auto* start = new (std::nothrow) ThreadStart{routine, arg};
  if (!start) return real(thread, attr, routine, arg);
  const int result =
      real(thread, attr, &jrn::platform::StartWithCrashStack, start);
  if (result != 0) delete start;
  return result;
}
