// A plug-in that hangs, or replies after it was stopped: the host's stop
// still ends within its bounds, the library is never unmapped under running
// code, and nothing the host destroyed is touched afterwards. Every case
// runs in a process of its own (a hung plug-in stays in it for good).
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Launcher/Logic/MessageWorkerPool.h"
#include "Launcher/Logic/PluginCallGate.h"
#include "Launcher/Logic/VivOdorHost.h"
#include "tests/plugin/plugin_test_support.h"

namespace {

using plugin_test::FullLibraryDir;
using plugin_test::LogCapture;
using plugin_test::ReplyRecorder;
using plugin_test::SampleLibrary;
using plugin_test::WaitUntil;
using Clock = std::chrono::steady_clock;

// Threads of the process. The first call starts and ends a thread first:
// a sanitizer's own helper thread comes with the first thread started.
int ThreadCount() {
  static const bool helpers_started = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)helpers_started;
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

bool LibraryMapped() {
  void* handle = dlopen((FullLibraryDir() + "/" + kVivOdorLibraryName).c_str(),
                        RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Runs |body| on a thread of its own; true when it returned within 30 s
// (longer than every bound of the stop added up). A body that did not
// return is left running: the case has failed anyway.
bool EndsInTime(std::function<void()> body) {
  struct Done {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  std::thread runner([body = std::move(body), done] {
    body();
    std::lock_guard<std::mutex> hold(done->lock);
    done->done = true;
    done->ended.notify_all();
  });
  std::unique_lock<std::mutex> hold(done->lock);
  if (!done->ended.wait_for(hold, std::chrono::seconds(30), [&] { return done->done; })) {
    runner.detach();
    return false;
  }
  hold.unlock();
  runner.join();
  return true;
}

class PluginFaultTest : public ::testing::Test {
 protected:
  // The stop's bounds, shortened: the cases wait them out.
  static constexpr unsigned kStopCallMs = 1000;
  static constexpr unsigned kReleaseMs = 400;
  static constexpr uint32_t kWorkersMs = 300;

  void SetUp() override { LogCapture::Get().Clear(); }

  std::unique_ptr<VivOdorHost> StartedHost(ReplyRecorder* recorder) {
    auto host = std::make_unique<VivOdorHost>(FullLibraryDir());
    host->SetWaitBoundsForTesting(kStopCallMs, kReleaseMs, kWorkersMs);
    VivOdorHost::StartInfo info;
    info.reply_handler = recorder;
    info.channel = "abc";
    info.version = "1.0.0.1";
    info.is_checking = [] { return false; };
    host->RunStartSequence(info);
    return host;
  }

  SampleLibrary lib_;
  ReplyRecorder recorder_;
};

TEST_F(PluginFaultTest, SendThatNeverReturnsDoesNotHoldTheStopAndKeepsTheLibrary) {
  lib_.Control("send_fault=hang\n");
  std::unique_ptr<VivOdorHost> host = StartedHost(&recorder_);
  host->EnqueueMessage("stuck");
  ASSERT_TRUE(lib_.WaitForLines("send ", 1));

  const auto begun = Clock::now();
  bool kept = false;
  ASSERT_TRUE(EndsInTime([&] {
    host->RunStopSequence();
    kept = host->library_kept();
    host.reset();
  })) << LogCapture::Get().All();
  // Each bound was waited out, one after the other.
  EXPECT_GE(Clock::now() - begun, std::chrono::milliseconds(kReleaseMs + kWorkersMs));

  EXPECT_TRUE(kept);
  EXPECT_TRUE(LogCapture::Get().Contains(
      "VivOdorHost: still inside the plug-in after 400 ms: VivOdor_SendMsg x1; "
      "libVornUI.so stays loaded"))
      << LogCapture::Get().All();
  EXPECT_TRUE(LogCapture::Get().Contains("MessageWorkerPool: 1 worker(s) still inside the "
                                         "plug-in after 300 ms; left behind"));
  EXPECT_NE(lib_.IndexOf("stop"), -1);
  EXPECT_EQ(lib_.IndexOf("unload"), -1);
  EXPECT_FALSE(LogCapture::Get().Contains("released"));
  EXPECT_TRUE(LibraryMapped());
}

TEST_F(PluginFaultTest, StopThatNeverReturnsDoesNotHoldTheExitAndKeepsTheLibrary) {
  lib_.Control("stop_fault=hang\n");
  std::unique_ptr<VivOdorHost> host = StartedHost(&recorder_);
  ASSERT_TRUE(host->started());

  bool kept = false, started = true;
  const auto begun = Clock::now();
  ASSERT_TRUE(EndsInTime([&] {
    host->RunStopSequence();
    kept = host->library_kept();
    started = host->started();
    host.reset();
  })) << LogCapture::Get().All();
  EXPECT_GE(Clock::now() - begun, std::chrono::milliseconds(kStopCallMs));

  EXPECT_TRUE(kept);
  EXPECT_FALSE(started);
  EXPECT_TRUE(LogCapture::Get().Contains(
      "VivOdorHost: VivOdor_Stop has not returned after 1000 ms; left running, "
      "libVornUI.so stays loaded"))
      << LogCapture::Get().All();
  EXPECT_EQ(lib_.LinesStartingWith("stop").size(), 1u);  // not again at destruction
  EXPECT_EQ(lib_.IndexOf("unload"), -1);
  EXPECT_FALSE(LogCapture::Get().Contains("released"));
  EXPECT_TRUE(LibraryMapped());
}

// The send comes back after the host and its reply handler are gone: the
// worker ends on its own and touches nothing freed (the sanitizer builds
// see any such touch).
TEST_F(PluginFaultTest, SendReturningAfterTheHostIsGoneEndsQuietly) {
  lib_.Control("block_until=" + lib_.ReleaseFile() + "\n");
  const int threads_before = ThreadCount();
  auto recorder = std::make_unique<ReplyRecorder>();
  std::unique_ptr<VivOdorHost> host = StartedHost(recorder.get());
  host->EnqueueMessage("slow");
  ASSERT_TRUE(lib_.WaitForLines("send ", 1));
  ASSERT_TRUE(EndsInTime([&] {
    host->RunStopSequence();
    host.reset();
  }));
  recorder.reset();

  lib_.Release();
  ASSERT_TRUE(lib_.WaitForLines("send_end", 1));
  // The worker left behind has ended (the sample's own threads were
  // stopped by VivOdor_Stop).
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads_before; }))
      << ThreadCount() << " threads, " << threads_before << " before";
  EXPECT_EQ(lib_.IndexOf("unload"), -1);
}

// A thread of the plug-in's own replies after VivOdor_Stop returned and
// the window it was given is gone.
TEST_F(PluginFaultTest, ReplyAfterStopIsDroppedAndLogged) {
  lib_.Control("reply=none\nlate_reply_after=" + lib_.ReleaseFile() + "\n");
  auto recorder = std::make_unique<ReplyRecorder>();
  std::unique_ptr<VivOdorHost> host = StartedHost(recorder.get());
  host->RunStopSequence();
  EXPECT_FALSE(host->library_kept());
  EXPECT_TRUE(LogCapture::Get().Contains("VivOdorHost: libVornUI.so released"));
  host.reset();
  EXPECT_TRUE(recorder->replies().empty());
  recorder.reset();

  lib_.Release();
  ASSERT_TRUE(lib_.WaitForLines("late_reply_done", 1)) << LogCapture::Get().All();
  EXPECT_TRUE(LogCapture::Get().Contains(
      "VivOdorReplyCallback: reply type 1002 of 4 bytes dropped, no window registered"));
}

TEST(PluginCallGateTest, WaitIsBoundedAndNamesTheCallsInside) {
  PluginCallGate gate;
  ASSERT_TRUE(gate.Enter("VivOdor_SendMsg"));
  ASSERT_TRUE(gate.Enter("VivOdor_SendMsg"));
  ASSERT_TRUE(gate.Enter("VivOdor_PostEvent"));
  gate.Close();
  EXPECT_FALSE(gate.Enter("VivOdor_PostEvent"));
  EXPECT_FALSE(gate.WaitIdle(50));
  EXPECT_EQ(gate.Inside(), "VivOdor_PostEvent x1, VivOdor_SendMsg x2");
  gate.Leave("VivOdor_SendMsg");
  gate.Leave("VivOdor_PostEvent");
  EXPECT_EQ(gate.Inside(), "VivOdor_SendMsg x1");
  std::thread leaver([&] { gate.Leave("VivOdor_SendMsg"); });
  EXPECT_TRUE(gate.WaitIdle(30000));
  leaver.join();
  EXPECT_EQ(gate.Inside(), "");
}

// A pool whose handler blocks until released, marked as foreign code or
// not. The latch is shared, as the contract of OutsideCall asks.
class BlockingPool : public MessageWorkerPool {
 public:
  struct Latch {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    int entered = 0;
    void Open() {
      std::lock_guard<std::mutex> hold(lock);
      open = true;
      opened.notify_all();
    }
  };
  static constexpr uint32_t kTestStopWaitMs = 300;
  BlockingPool(bool outside) : outside_(outside), latch_(std::make_shared<Latch>()) {
    SetStopWaitForTesting(kTestStopWaitMs);
  }
  ~BlockingPool() override { StopWorkers(); }
  std::shared_ptr<Latch> latch() const { return latch_; }
  bool Stop() { return StopWorkers(); }

 protected:
  void HandleMessage(const std::string&) override {
    std::shared_ptr<Latch> latch = latch_;
    std::unique_ptr<OutsideCall> outside;
    if (outside_) outside = std::make_unique<OutsideCall>();
    std::unique_lock<std::mutex> hold(latch->lock);
    ++latch->entered;
    latch->opened.wait(hold, [&] { return latch->open; });
  }

 private:
  const bool outside_;
  std::shared_ptr<Latch> latch_;
};

TEST(MessageWorkerPoolTest, OnlyWorkersInsideForeignCodeAreLeftBehind) {
  struct Case {
    const char* name;
    bool outside;
    bool left_behind;
  };
  for (const Case& c : {Case{"in our own code", false, false},
                        Case{"inside the plug-in", true, true}}) {
    SCOPED_TRACE(c.name);
    const int threads_before = ThreadCount();
    auto pool = std::make_unique<BlockingPool>(c.outside);
    auto latch = pool->latch();
    pool->EnqueueMessage("m");
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> hold(latch->lock);
      return latch->entered == 1;
    }));
    // Our own code is waited for past the bound: its latch opens a whole
    // wait slice after it. A worker inside the plug-in is left at the
    // bound: its latch opens once the stop has returned without it.
    const auto begun = Clock::now();
    std::thread opener;
    if (!c.left_behind) {
      opener = std::thread([latch, begun] {
        std::this_thread::sleep_until(begun +
                                      std::chrono::milliseconds(BlockingPool::kTestStopWaitMs + 1000));
        latch->Open();
      });
    }
    EXPECT_EQ(pool->Stop(), !c.left_behind);
    EXPECT_GE(Clock::now() - begun, std::chrono::milliseconds(BlockingPool::kTestStopWaitMs));
    if (c.left_behind) latch->Open();
    pool.reset();
    if (opener.joinable()) opener.join();
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads_before; }));
  }
}

}  // namespace
