/* A plug-in written in C that waits on the launcher's exit handle with
 * poll(): a thread of its own, started by VivOdor_SetBaseInfo and ended by
 * VivOdor_Stop, and every send whose text is "wait_exit". A send "hang"
 * never returns. Each step is one line in $VORNUI_SAMPLE_RECORD. */
#define _GNU_SOURCE /* pipe2 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "Launcher/Logic/VivOdorExports.h"

/* Declares each export with the header's type: a mismatch does not build. */
#define CHECKED_EXPORT(name) \
  __attribute__((visibility("default"))) __typeof__(*(name##Fn)0) name

CHECKED_EXPORT(VivOdor_Start);
CHECKED_EXPORT(VivOdor_Stop);
CHECKED_EXPORT(VivOdor_SendMsg);
CHECKED_EXPORT(VivOdor_PostEvent);
CHECKED_EXPORT(VivOdor_SetBaseInfo);

static int g_exit_fd = -1;
static int g_wake[2] = {-1, -1};
static pthread_t g_watcher;
static int g_watching;

static void record(const char* line) {
  const char* path = getenv("VORNUI_SAMPLE_RECORD");
  char text[128];
  int fd, length;
  if (!path || !*path) return;
  length = snprintf(text, sizeof(text), "%s\n", line);
  fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, text, (size_t)length) < 0) {
  }
  close(fd);
}

/* The handle's revents once it, or |wake_fd| when not -1, is ready. */
static short wait_for_exit(int wake_fd) {
  struct pollfd waits[2] = {{g_exit_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  while (poll(waits, 2, -1) < 0 && errno == EINTR) {
  }
  return waits[0].revents;
}

static void record_revents(const char* who, short revents) {
  char line[64];
  snprintf(line, sizeof(line), "%s revents=%s", who,
           (revents & POLLIN) ? "POLLIN" : revents ? "other" : "none");
  record(line);
}

static void* watch(void* unused) {
  (void)unused;
  record_revents("watcher", wait_for_exit(g_wake[0]));
  return NULL;
}

int32_t VivOdor_Start(VivOdorReplyCallbackFn callback, uint64_t user_value) {
  (void)callback;
  (void)user_value;
  record("start");
  return 1;
}

int32_t VivOdor_SetBaseInfo(const char* channel, int32_t channel_length,
                            const char* version, int32_t version_length,
                            uint64_t exit_event, int32_t review) {
  char line[64];
  /* All bits set: no handle (poll() skips a negative descriptor). */
  g_exit_fd = exit_event <= INT_MAX ? (int)exit_event : -1;
  snprintf(line, sizeof(line), "base_info exit_event=%d", g_exit_fd);
  record(line);
  if (!g_watching && pipe2(g_wake, O_CLOEXEC) == 0) {
    if (pthread_create(&g_watcher, NULL, watch, NULL) == 0) g_watching = 1;
  }
  return 1;
}

int32_t VivOdor_SendMsg(int32_t type, const char* text, int32_t length) {
  (void)type;
  if (length == 4 && memcmp(text, "hang", 4) == 0) {
    record("hang begun");
    for (;;) pause();
  }
  if (length == 9 && memcmp(text, "wait_exit", 9) == 0) {
    record("wait begun");
    record_revents("wait", wait_for_exit(-1));
  }
  return 1;
}

int32_t VivOdor_PostEvent(int32_t event, uint64_t value) {
  (void)event;
  (void)value;
  return 1;
}

int32_t VivOdor_Stop(void) {
  struct pollfd now = {g_exit_fd, POLLIN, 0};
  const int readable = poll(&now, 1, 0) == 1 && (now.revents & POLLIN);
  record(readable ? "stop exit_readable=1" : "stop exit_readable=0");
  if (g_watching) {
    if (write(g_wake[1], "x", 1) < 0) {
    }
    pthread_join(g_watcher, NULL);
    close(g_wake[0]);
    close(g_wake[1]);
    g_watching = 0;
  }
  return 1;
}
