// RunWindowMessageLoop and PostTaskToWindowThread: tasks run once, in
// posting order with window messages; none before or after the loop.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "Common/UI/window_message_loop.h"
#include "platform/kit/message_loop.h"
#include "tests/kit/kit_test_support.h"

using namespace jrn::kit;
using jrn::base::BindRepeating;

class TaskLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SetUpKit()) GTEST_SKIP() << "no X display";
  }
};

// Without a running loop the post is refused and the task is dropped, not kept for later.
TEST_F(TaskLoopTest, ATaskPostedBeforeTheLoopNeverRuns) {
  int runs = 0;
  EXPECT_FALSE(PostTaskToWindowThread(BindRepeating([&] { ++runs; })));
  // A loop that starts later does not pick it up.
  std::thread quitter([] {
    while (!PostTaskToWindowThread(BindRepeating([] { PostQuitMessage(0); }))) std::this_thread::yield();
  });
  // RunWindowMessageLoop blocks until a task calls PostQuitMessage; the quitter retries until the
  // loop accepts posts, so the quit lands only after the loop has started.
  RunWindowMessageLoop();
  quitter.join();
  EXPECT_EQ(runs, 0);
}

TEST_F(TaskLoopTest, TasksRunOnceInOrderWithWindowMessages) {
  TestDlg dlg(u"main.xml");
  ASSERT_TRUE(dlg.Create(nullptr, u"loop", 0, 0));
  HWND hwnd = dlg.GetHWND();
  std::vector<int> order;  // tasks add i, window messages add 1000 + i
  std::atomic<bool> started{false};
  // The first task only waits for the loop to accept posts. Even i posts a task and odd i posts a
  // message tagged 1000 + i, so one list can hold both kinds.
  std::thread poster([&] {
    while (!PostTaskToWindowThread(BindRepeating([&] { started = true; }))) std::this_thread::yield();
    for (int i = 0; i < 200; ++i) {
      if (i % 2) PostMessage(hwnd, WM_USER + 100, static_cast<WPARAM>(1000 + i), 0);
      else PostTaskToWindowThread(BindRepeating([&order, i] { order.push_back(i); }));
    }
    PostTaskToWindowThread(BindRepeating([] { PostQuitMessage(0); }));
  });
  RunWindowMessageLoop();
  poster.join();
  // Messages are collected after the loop, so order holds all tasks first; only the order within
  // each kind is checked here.
  for (const auto& m : dlg.received)
    if (m.message == WM_USER + 100) order.push_back(static_cast<int>(m.wparam));
  // Tasks ran once each, in order; messages arrived in order. Interleaving
  // is checked by recording both into one list below.
  std::vector<int> tasks, messages;
  for (int v : order) (v >= 1000 ? messages : tasks).push_back(v);
  ASSERT_EQ(tasks.size(), 100u);
  ASSERT_EQ(messages.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    // For example, i = 3 expects task 6 and message 1007.
    EXPECT_EQ(tasks[i], 2 * i);
    EXPECT_EQ(messages[i], 1000 + 2 * i + 1);
  }
}

TEST_F(TaskLoopTest, TasksAndMessagesInterleaveInPostingOrder) {
  // Recorder logs WM_USER + 7 into the same vector the tasks write, as each one is dispatched.
  // Tasks add 2i and messages add 2i + 1, so the log reads 0 to 99 only if both were handled in
  // posting order.
  struct Recorder : TestDlg {
    using TestDlg::TestDlg;
    std::vector<int>* log = nullptr;
    LRESULT HandleMessage(UINT m, WPARAM w, LPARAM l) override {
      if (m == WM_USER + 7) log->push_back(static_cast<int>(w));
      return TestDlg::HandleMessage(m, w, l);
    }
  } dlg(u"main.xml");
  std::vector<int> log;
  dlg.log = &log;
  ASSERT_TRUE(dlg.Create(nullptr, u"order", 0, 0));
  HWND hwnd = dlg.GetHWND();
  std::thread poster([&] {
    while (!PostTaskToWindowThread(BindRepeating([] {}))) std::this_thread::yield();
    for (int i = 0; i < 50; ++i) {
      PostTaskToWindowThread(BindRepeating([&log, i] { log.push_back(2 * i); }));
      PostMessage(hwnd, WM_USER + 7, static_cast<WPARAM>(2 * i + 1), 0);
    }
    PostTaskToWindowThread(BindRepeating([] { PostQuitMessage(0); }));
  });
  RunWindowMessageLoop();
  poster.join();
  ASSERT_EQ(log.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(log[i], i);
}

TEST_F(TaskLoopTest, AWindowMessage1026IsDispatchedToTheWindowNotRunAsATask) {
  TestDlg dlg(u"main.xml");
  ASSERT_TRUE(dlg.Create(nullptr, u"1026", 0, 0));
  int runs = 0;
  // A window message 1026 whose wParam looks like a task: never run.
  auto* decoy = new jrn::base::RepeatingCallback(BindRepeating([&] { ++runs; }));
  // 1026 goes both to the window, with a callback pointer in wParam, and to the thread with no
  // task; the loop must run neither as a task.
  PostMessage(dlg.GetHWND(), 1026, reinterpret_cast<WPARAM>(decoy), 1026);
  PostThreadMessage(GetCurrentThreadId(), 1026, 0, 1026);  // a task message without task
  std::thread quitter([] {
    while (!PostTaskToWindowThread(BindRepeating([] { PostQuitMessage(0); }))) std::this_thread::yield();
  });
  RunWindowMessageLoop();
  quitter.join();
  // The loop never took the decoy, so the test frees it.
  delete decoy;
  EXPECT_EQ(runs, 0);
  ASSERT_FALSE(dlg.received.empty());
  // The window message reached TestDlg as an ordinary user message.
  EXPECT_EQ(dlg.received.front().message, 1026u);
}

TEST_F(TaskLoopTest, TasksLeftWhenTheLoopEndsAreDroppedAndLaterPostsRefused) {
  int runs = 0;
  std::thread quitter([&] {
    // The second post happens inside a running task, right after the quit, and must be dropped
    // when the loop ends.
    while (!PostTaskToWindowThread(BindRepeating([&] {
      PostQuitMessage(0);
      // Behind the quit: never run.
      PostTaskToWindowThread(BindRepeating([&] { ++runs; }));
    }))) std::this_thread::yield();
  });
  RunWindowMessageLoop();
  quitter.join();
  // Once the loop has returned, posts are refused again.
  EXPECT_FALSE(PostTaskToWindowThread(BindRepeating([&] { ++runs; })));
  std::thread quitter2([] {
    while (!PostTaskToWindowThread(BindRepeating([] { PostQuitMessage(0); }))) std::this_thread::yield();
  });
  // A second loop run shows that the dropped task did not carry over into it.
  RunWindowMessageLoop();
  quitter2.join();
  EXPECT_EQ(runs, 0);
}
