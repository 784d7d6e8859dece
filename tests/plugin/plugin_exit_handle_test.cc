// The exit handle a plug-in polls: readable from the exit on and for every
// waiter, never handed to a child process, open as long as a plug-in call
// may still wait on it. The plug-in is written in C
// (tests/plugin/exit_wait_plugin.c); each case runs in a process of its own
// (a hung plug-in call stays in it for good).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Launcher/Logic/VivOdorHost.h"
#include "platform/os/pollable_event.h"
#include "tests/plugin/plugin_test_support.h"

extern char** environ;

namespace {

using jrn::platform::PollableEvent;
using plugin_test::CExitWaitLibraryDir;
using plugin_test::LogCapture;
using plugin_test::ReplyRecorder;
using plugin_test::SampleLibrary;

bool Readable(int fd) {
  pollfd entry = {fd, POLLIN, 0};
  return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
}

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

std::string Record(const SampleLibrary& lib) {
  std::string all;
  for (const std::string& line : lib.Lines()) all += line + "\n";
  return all;
}

VivOdorHost::StartInfo Info(ReplyRecorder* recorder) {
  VivOdorHost::StartInfo info;
  info.reply_handler = recorder;
  info.channel = "abc";
  info.version = "1.0.0.1";
  info.is_checking = [] { return false; };
  return info;
}

// True when a child process started now holds an eventfd under |number|.
bool ChildHoldsEventFd(int number) {
  std::string probe = "test \"$(readlink /proc/$$/fd/" + std::to_string(number) +
                      ")\" = 'anon_inode:[eventfd]'";
  char shell[] = "/bin/sh", dash_c[] = "-c";
  char* argv[] = {shell, dash_c, probe.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, shell, nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class PluginExitHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { LogCapture::Get().Clear(); }
  ReplyRecorder recorder_;
};

TEST_F(PluginExitHandleTest, CPluginSeesTheExitWhileAnotherOfItsCallsHangs) {
  SampleLibrary lib;
  auto host = std::make_unique<VivOdorHost>(CExitWaitLibraryDir());
  host->SetWaitBoundsForTesting(1000, 400, 300);  // the hung call waits them out
  host->RunStartSequence(Info(&recorder_));
  ASSERT_TRUE(host->started()) << LogCapture::Get().All();
  const uint64_t handle = host->exit_handle();
  ASSERT_LE(handle, uint64_t{INT32_MAX});
  const int fd = static_cast<int>(handle);
  EXPECT_EQ(lib.LinesStartingWith("base_info "),
            std::vector<std::string>{"base_info exit_event=" + std::to_string(fd)});

  host->EnqueueMessage("hang");
  host->EnqueueMessage("wait_exit");
  ASSERT_TRUE(lib.WaitForLines("hang begun", 1)) << Record(lib);
  ASSERT_TRUE(lib.WaitForLines("wait begun", 1)) << Record(lib);
  EXPECT_FALSE(Readable(fd));
  EXPECT_EQ(lib.IndexOf("wait revents"), -1);
  EXPECT_EQ(lib.IndexOf("watcher revents"), -1);

  // As the window's exit routine does, before the stop sequence.
  host->SignalExit();
  EXPECT_TRUE(lib.WaitForLines("wait revents=POLLIN", 1)) << Record(lib);
  EXPECT_TRUE(lib.WaitForLines("watcher revents=POLLIN", 1)) << Record(lib);
  EXPECT_EQ(lib.IndexOf("stop"), -1);

  host->RunStopSequence();
  EXPECT_NE(lib.IndexOf("stop exit_readable=1"), -1) << Record(lib);
  EXPECT_TRUE(host->library_kept());
  host.reset();
  // The hung call was left behind and may still poll: its descriptor is
  // neither closed nor reused under it.
  EXPECT_TRUE(IsOpen(fd));
  EXPECT_TRUE(Readable(fd));
  EXPECT_EQ(lib.LinesStartingWith("hang begun").size(), 1u);
}

TEST_F(PluginExitHandleTest, ReadableBeforeStopOnEveryWayOutAndClosedAfterRelease) {
  struct Case {
    const char* name;
    std::function<void(VivOdorHost&)> end;
  } cases[] = {
      {"exit routine", [](VivOdorHost& host) { host.SignalExit(); host.RunStopSequence(); }},
      {"stop sequence alone", [](VivOdorHost& host) { host.RunStopSequence(); }},
      {"destruction alone", [](VivOdorHost&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleLibrary lib;
    auto host = std::make_unique<VivOdorHost>(CExitWaitLibraryDir());
    host->RunStartSequence(Info(&recorder_));
    const int fd = static_cast<int>(host->exit_handle());
    ASSERT_GE(fd, 0);
    ASSERT_FALSE(Readable(fd));
    c.end(*host);
    host.reset();
    const bool open_after = IsOpen(fd);  // before the record file is opened
    EXPECT_FALSE(open_after);
    EXPECT_NE(lib.IndexOf("stop exit_readable=1"), -1) << Record(lib);
    EXPECT_NE(lib.IndexOf("watcher revents=POLLIN"), -1) << Record(lib);
    EXPECT_TRUE(LogCapture::Get().Contains("VivOdorHost: libVornUI.so released"));
  }
}

TEST_F(PluginExitHandleTest, ChildProcessesDoNotGetTheHandle) {
  VivOdorHost host(CExitWaitLibraryDir());
  const int fd = static_cast<int>(host.exit_handle());
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(ChildHoldsEventFd(fd));
  // The probe itself: the same event under a number a child inherits.
  const int inherited = dup(fd);
  ASSERT_GE(inherited, 0);
  EXPECT_TRUE(ChildHoldsEventFd(inherited));
  close(inherited);
}

// What one plug-in thread does with the descriptor cannot hide the exit
// from another, nor hold the window thread in Signal.
TEST(PollableEventTest, StaysReadableForEveryWaiterWhateverOneDoesWithIt) {
  struct Case {
    const char* name;
    std::function<void(int fd)> before_signal, after_signal;
  } cases[] = {
      {"nothing", [](int) {}, [](int) {}},
      {"a waiter reads it after the exit",
       [](int) {},
       [](int fd) {
         uint64_t count = 0;
         EXPECT_EQ(read(fd, &count, sizeof(count)), 8);
         EXPECT_EQ(read(fd, &count, sizeof(count)), 8);
       }},
      {"a writer filled its count before the exit",
       [](int fd) {
         const uint64_t full = 0xfffffffffffffffeull;
         EXPECT_EQ(write(fd, &full, sizeof(full)), 8);
       },
       [](int) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PollableEvent event;
    ASSERT_GE(event.fd(), 0);
    bool woken = false;
    std::thread waiter([&] { woken = event.Wait(30000); });
    c.before_signal(event.fd());
    event.Signal();
    event.Signal();
    waiter.join();
    EXPECT_TRUE(woken);
    c.after_signal(event.fd());
    EXPECT_TRUE(event.IsSignalled());
    EXPECT_TRUE(Readable(event.fd()));
  }
}

TEST(PollableEventTest, UnsignalledWaitTimesOut) {
  PollableEvent event;
  EXPECT_FALSE(event.IsSignalled());
  EXPECT_FALSE(event.Wait(20));
  EXPECT_FALSE(Readable(event.fd()));
}

}  // namespace
