/*
 * Helpers for the crash path that call the kernel directly and use only stack buffers and fixed
 * globals. ArmWatchdog stores its exit code and callback in globals before it installs the SIGALRM
 * handler that reads them. StartProcess learns whether execve failed through a close-on-exec pipe:
 * an exec that succeeds closes the pipe's write end, and one that fails writes its errno into it.
 */
#include "platform/os/signal_safe.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace jrn::platform::signal_safe {
namespace {

// sig_atomic_t and volatile make these readable from the handler. Both are written before
// sigaction installs it.
volatile sig_atomic_t g_watchdog_exit_code = 0;
void (*volatile g_watchdog_on_expiry)() = nullptr;

void OnWatchdog(int) {
  if (void (*on_expiry)() = g_watchdog_on_expiry) on_expiry();
  _exit(g_watchdog_exit_code);
}

}  // namespace

size_t Append(char* buffer, size_t capacity, size_t length, const char* text) {
  // A length already at capacity is taken as an earlier truncation and left as it is.
  if (length >= capacity) return capacity;
  while (*text) {
    // One byte stays free for the zero: capacity 4, length 0 and "abcd" give "abc" and return 4.
    if (length + 1 >= capacity) {
      buffer[capacity - 1] = '\0';
      return capacity;
    }
    buffer[length++] = *text++;
  }
  buffer[length] = '\0';
  return length;
}

size_t AppendDecimal(char* buffer, size_t capacity, size_t length,
                     int64_t value) {
  char digits[24];
  int n = 0;
  // Negating in unsigned arithmetic keeps INT64_MIN from overflowing, and its 19 digits fit in
  // digits[24].
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  char text[26];
  int t = 0;
  if (value < 0) text[t++] = '-';
  while (n) text[t++] = digits[--n];
  text[t] = '\0';
  return Append(buffer, capacity, length, text);
}

size_t ExecutablePath(char* buffer, size_t capacity) {
  if (capacity == 0) return 0;
  // readlink adds no terminating zero, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", buffer, capacity - 1);
  if (n <= 0) {
    buffer[0] = '\0';
    return 0;
  }
  buffer[n] = '\0';
  return static_cast<size_t>(n);
}

int64_t SecondsSince1970() {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  return now.tv_sec;
}

int CurrentThreadId() { return static_cast<int>(syscall(SYS_gettid)); }
int CurrentProcessId() { return static_cast<int>(getpid()); }
int LastError() { return errno; }

bool PathExists(const char* path) { return access(path, F_OK) == 0; }

bool MakeDirectory(const char* path) {
  return mkdir(path, 0700) == 0 || errno == EEXIST;
}

int CreateFileForWrite(const char* path) {
  // A dump holds the process's memory: the user's alone, never written
  // through a link.
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat info;
  // The 0600 of open applies only to a newly created file. An existing file that we own has its
  // group and other bits cleared here.
  if (fd >= 0 && fstat(fd, &info) == 0 && (info.st_mode & 077) != 0 &&
      info.st_uid == geteuid()) {
    fchmod(fd, info.st_mode & 0700);
  }
  return fd;
}

bool CloseFile(int fd) {
  // EINTR still closed the file on Linux; retrying could close another's.
  return fd < 0 || close(fd) == 0 || errno == EINTR;
}

bool RenameFile(const char* from, const char* to) { return rename(from, to) == 0; }

bool RemoveFile(const char* path) { return unlink(path) == 0; }

bool StartProcess(const char* const* argv, const char* working_dir,
                  int* error) {
  int report[2];
  // O_CLOEXEC makes a successful execve close the write end, so the parent's read sees end of
  // file.
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = errno;
    return false;
  }
  // A raw fork: the libc one runs fork handlers that may wait for locks
  // the crashed thread holds.
  long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  if (pid < 0) {
    *error = errno;
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (pid == 0) {
    close(report[0]);
    // The mask survives execve; called from a crash handler it holds the
    // crash signals, which the started program must not inherit.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A null or empty |working_dir| keeps the current folder.
    if (working_dir && *working_dir && chdir(working_dir) != 0) {
      int e = errno;
      ssize_t ignored = write(report[1], &e, sizeof(e));
      (void)ignored;
      _exit(127);
    }
    execve(argv[0], const_cast<char* const*>(argv), environ);
    int e = errno;
    ssize_t ignored = write(report[1], &e, sizeof(e));
    (void)ignored;
    _exit(127);
  }
  // The parent must close its own write end, or the read would never see end of file.
  close(report[1]);
  int child_error = 0;
  ssize_t n;
  do {
    n = read(report[0], &child_error, sizeof(child_error));
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  // Only a whole int from the child counts as a failed start. The child is not waited for here.
  if (n == static_cast<ssize_t>(sizeof(child_error))) {
    *error = child_error;
    errno = child_error;
    return false;
  }
  *error = 0;
  return true;
}

void ArmWatchdog(unsigned seconds, int exit_code, void (*on_expiry)()) {
  g_watchdog_exit_code = exit_code;
  g_watchdog_on_expiry = on_expiry;
  struct sigaction action = {};
  action.sa_handler = OnWatchdog;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  // Unblocked for this thread in case a crash handler's mask holds SIGALRM. alarm replaces any
  // earlier alarm, and 0 cancels it.
  pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);
  alarm(seconds);
}

void TerminateCurrentProcess(int exit_code) { _exit(exit_code); }

void SleepMilliseconds(unsigned milliseconds) {
  struct timespec left = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep stores the time still left in |left|, so each retry after a signal sleeps only the
  // rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace jrn::platform::signal_safe
