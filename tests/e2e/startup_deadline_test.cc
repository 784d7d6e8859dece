// The start-up checks under a network deadline, in process against the
// stand-in: the caller with a deadline takes the fallback in time, the
// request goes on and is waited for, callers still share one request, and
// a late update answer reaches its handler once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "Common/Utils/ChannelConfig.h"
#include "Common/Utils/NetworkDeadline.h"
#include "Launcher/Logic/UpdateAgent.h"
#include "Launcher/Logic/UpdateCheck.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/settings/install_fixture.h"

namespace jrn::test {
namespace {

using standins::Reply;
using Clock = network_deadline::Clock;

constexpr char kChannelPath[] = "/api/getChannelConfig";
constexpr char kUpdatePath[] = "/kemo-common-cloud/anon/autoBuild/get";

// Releases the held answers unless the test has by |limit|, so a caller
// that waits for them fails its time check instead of hanging the test.
class ReleaseAtTheLatest {
 public:
  ReleaseAtTheLatest(standins::PlatformServer& server, std::chrono::milliseconds limit)
      : thread_([this, &server, limit] {
          std::unique_lock<std::mutex> hold(lock_);
          if (!ended_.wait_for(hold, limit, [this] { return done_; })) server.ReleaseHeld();
        }) {}
  ~ReleaseAtTheLatest() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

constexpr auto kNoWaitLimit = std::chrono::milliseconds(5000);

class StartupDeadlineTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    ASSERT_TRUE(server_.Start(standins::StandardServerOptions()));
    SetDeployment(standins::DeploymentFor(server_));
    WriteConfig("[app]\nchannel=nb01\n");
    WriteVer("[basic]\nver=1.0.0.1419\n");
    ChannelConfig::ResetForTesting();
    CUpdateAgent::ResetForTesting();
    ResetLateUpdateForTesting();
  }
  void TearDown() override {
    server_.ReleaseHeld();
    network_deadline::SetForThisThread(std::nullopt);
    ChannelConfig::WaitForRequests(-1);
    WaitForUpdateCheck(-1);
    ResetLateUpdateForTesting();
    ChannelConfig::ResetForTesting();
    server_.Stop();
    InstallTest::TearDown();
  }
  static void SetDeadlineIn(int ms) {
    network_deadline::SetForThisThread(Clock::now() + std::chrono::milliseconds(ms));
  }
  size_t ChannelRequests() { return server_.CountRequests(kChannelPath); }
  // Answers to |path| wait at the stand-in until the test releases them.
  void Hold(const std::string& path) {
    server_.HoldRequests([path](const standins::RequestRecord& r) { return r.path == path; });
  }
  bool WaitUntilHeld() {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (server_.HeldCount() == 0 && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return server_.HeldCount() > 0;
  }

  standins::PlatformServer server_;
};

TEST_F(StartupDeadlineTest, ChannelCallerWithADeadlineTakesTheReviewFallbackAndTheAnswerComesLater) {
  Hold(kChannelPath);
  ReleaseAtTheLatest watchdog(server_, kNoWaitLimit);
  SetDeadlineIn(200);
  const auto start = Clock::now();
  EXPECT_TRUE(ChannelConfig::IsChecking());  // in review: no answer yet
  EXPECT_LT(Clock::now() - start, kNoWaitLimit);
  EXPECT_FALSE(ChannelConfig::WaitForRequests(0));  // the request goes on
  ASSERT_TRUE(WaitUntilHeld());
  server_.ReleaseHeld();
  EXPECT_TRUE(ChannelConfig::WaitForRequests(-1));
  EXPECT_FALSE(ChannelConfig::IsChecking());  // the answer counts for later calls
  network_deadline::SetForThisThread(std::nullopt);
  EXPECT_FALSE(ChannelConfig::IsChecking());
  EXPECT_EQ(ChannelRequests(), 1u);
}

TEST_F(StartupDeadlineTest, CallersWithAndWithoutADeadlineShareOneRequest) {
  Hold(kChannelPath);
  ReleaseAtTheLatest watchdog(server_, kNoWaitLimit);
  bool logging_answer = true;
  std::thread logging([&] { logging_answer = ChannelConfig::IsChecking(); });  // no deadline
  EXPECT_TRUE(WaitUntilHeld());
  SetDeadlineIn(100);
  const auto start = Clock::now();
  EXPECT_TRUE(ChannelConfig::IsChecking());  // the window thread's fallback
  EXPECT_LT(Clock::now() - start, kNoWaitLimit);
  server_.ReleaseHeld();
  logging.join();  // waited for the answer itself
  EXPECT_FALSE(logging_answer);
  EXPECT_EQ(ChannelRequests(), 1u);
}

TEST_F(StartupDeadlineTest, ARequestBegunAheadIsTheOneTheCallersWaitFor) {
  Hold(kChannelPath);
  ReleaseAtTheLatest watchdog(server_, kNoWaitLimit);
  const auto start = Clock::now();
  ChannelConfig::BeginFetch();
  ChannelConfig::BeginFetch();  // one in flight: no second request
  EXPECT_LT(Clock::now() - start, kNoWaitLimit);
  ASSERT_TRUE(WaitUntilHeld());
  EXPECT_FALSE(ChannelConfig::HasAnswer());
  server_.ReleaseHeld();
  // Waits for the begun request's answer instead of sending its own.
  SetDeadlineIn(10000);
  EXPECT_FALSE(ChannelConfig::IsChecking());
  EXPECT_TRUE(ChannelConfig::HasAnswer());
  ChannelConfig::BeginFetch();  // answered: nothing more to ask
  EXPECT_TRUE(ChannelConfig::WaitForRequests(-1));
  EXPECT_EQ(ChannelRequests(), 1u);
}

TEST_F(StartupDeadlineTest, PastTheDeadlineAFailedAnswerIsAskedAgainWithoutWaiting) {
  server_.SetChannelReply(Reply::Json("not json"));
  SetDeadlineIn(5000);
  EXPECT_TRUE(ChannelConfig::IsChecking());  // answered in time, not accepted
  EXPECT_EQ(ChannelRequests(), 1u);
  server_.SetChannelReply(Reply::Json(R"({"status_code":1000,"data":{"is_checking":0}})"));
  Hold(kChannelPath);
  ReleaseAtTheLatest watchdog(server_, kNoWaitLimit);
  SetDeadlineIn(0);
  const auto start = Clock::now();
  EXPECT_TRUE(ChannelConfig::IsChecking());  // asks again, does not wait
  EXPECT_LT(Clock::now() - start, kNoWaitLimit);
  ASSERT_TRUE(WaitUntilHeld());
  server_.ReleaseHeld();
  EXPECT_TRUE(ChannelConfig::WaitForRequests(-1));
  EXPECT_EQ(ChannelRequests(), 2u);
  EXPECT_FALSE(ChannelConfig::IsChecking());
}

// A late answer is no update for the caller, and a newer build in it goes
// to the late-update handler once: registered before the answer or after.
TEST_F(StartupDeadlineTest, ALateUpdateReachesItsHandlerOnce) {
  const Reply newer = Reply::UpdateAnswer("1.0.0.1500", "https://dl.test/p.zip", "ab12");
  const Reply same = Reply::Json(R"({"code":0,"data":{"version":"1.0.0.1419"}})");
  struct Case {
    const char* name;
    bool held_back;
    bool newer;
    bool handler_first;
    bool update;        // the caller's answer
    int handler_calls;  // after the check ended
  } cases[] = {
      {"on time", false, true, true, true, 0},
      {"late, handler first", true, true, true, false, 1},
      {"late, handler after the answer", true, true, false, false, 1},
      {"late, no newer build", true, false, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUpdateAgent::ResetForTesting();
    ResetLateUpdateForTesting();
    server_.SetUpdateReply(c.newer ? newer : same);
    if (c.held_back) Hold(kUpdatePath);
    ReleaseAtTheLatest watchdog(server_, kNoWaitLimit);
    std::atomic<int> calls{0};
    const auto handler = [&calls] { ++calls; };
    if (c.handler_first) SetLateUpdateHandler(handler);
    SetDeadlineIn(c.held_back ? 200 : 10000);
    const auto start = Clock::now();
    EXPECT_EQ(CheckForUpdate(), c.update);
    EXPECT_LT(Clock::now() - start, kNoWaitLimit);
    EXPECT_EQ(WaitForUpdateCheck(0), !c.held_back);  // a late check still runs
    server_.ReleaseHeld();
    EXPECT_TRUE(WaitForUpdateCheck(-1));
    if (!c.handler_first) SetLateUpdateHandler(handler);
    SetLateUpdateHandler(handler);  // set again: still once
    EXPECT_EQ(calls.load(), c.handler_calls);
    EXPECT_EQ(LateUpdateFound(), c.handler_calls == 1);
    SetLateUpdateHandler(nullptr);
  }
}

}  // namespace
}  // namespace jrn::test
