// The library's exit watch: a thread of its own that waits on the host's
// exit handle with poll(), as docs/plugin.md shows plug-in authors, and
// records "exit_seen" once it is readable.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <thread>

#include "standins/sample_plugin/sample_plugin_state.h"

namespace sample_plugin {
namespace {

std::mutex g_watch_lock;
std::thread* g_watch = nullptr;  // guarded by g_watch_lock
int g_wake[2] = {-1, -1};        // written to end the watch early

void WatchExit(int exit_fd, int wake_fd) {
  pollfd waits[2] = {{exit_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  while (poll(waits, 2, -1) < 0 && errno == EINTR) {
  }
  // Both may be ready at once: an exit that began before the wake counts.
  if (waits[0].revents & POLLIN) Record("exit_seen");
  if (waits[0].revents & POLLNVAL) Record("exit_handle invalid");
}

}  // namespace

void StartExitWatch(uint64_t exit_handle) {
  // All bits set: the host has no handle; the watch then only ends on Stop.
  const int exit_fd = exit_handle <= INT_MAX ? static_cast<int>(exit_handle) : -1;
  std::lock_guard<std::mutex> hold(g_watch_lock);
  if (g_watch || pipe2(g_wake, O_CLOEXEC) != 0) return;
  g_watch = new std::thread(WatchExit, exit_fd, g_wake[0]);
}

void StopExitWatch() {
  std::lock_guard<std::mutex> hold(g_watch_lock);
  if (!g_watch) return;
  const char wake = 1;
  ssize_t ignored = write(g_wake[1], &wake, 1);
  (void)ignored;
  g_watch->join();
  delete g_watch;
  g_watch = nullptr;
  close(g_wake[0]);
  close(g_wake[1]);
  g_wake[0] = g_wake[1] = -1;
}

}  // namespace sample_plugin
