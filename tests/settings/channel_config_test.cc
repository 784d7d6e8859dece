// ChannelConfig and the window title against the stand-in's channel
// configuration service.
#include "Common/Utils/ChannelConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Common/Utils/DNSUtils.h"
#include "Launcher/Logic/AppSettings.h"
#include "base/string_conversions.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/network/log_capture.h"
#include "tests/settings/install_fixture.h"

namespace jrn::test {
namespace {

using standins::Fault;
using standins::Reply;

class ChannelConfigTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    ASSERT_TRUE(server_.Start(standins::StandardServerOptions()));
    SetDeployment(standins::DeploymentFor(server_));
    WriteConfig("[app]\nchannel=ch 1&x\nDescription=My Title\n");
    WriteVer("[basic]\nver=1.0.0.1419\n");
    LogCapture::Get().Clear();
  }
  void TearDown() override {
    server_.Stop();
    InstallTest::TearDown();
  }
  size_t Requests() { return server_.CountRequests("/api/getChannelConfig"); }

  standins::PlatformServer server_;
};

TEST_F(ChannelConfigTest, InReviewIsFetchedOnce) {
  server_.SetChannelReply(Reply::Json("{\"status_code\":1000,\"data\":{\"is_checking\":1}}"));
  EXPECT_TRUE(ChannelConfig::IsChecking());
  EXPECT_TRUE(ChannelConfig::IsChecking());
  EXPECT_EQ(Requests(), 1u);
  EXPECT_EQ(LogCapture::Get().Count("Game Mode 2"), 1u);

  const auto request = server_.Requests().at(0);
  EXPECT_EQ(request.params.at("channel"), "ch 1&x");
  EXPECT_EQ(request.params.at("ver"), "1.0.0.1419");
  EXPECT_EQ(request.target, "/api/getChannelConfig?channel=ch%201%26x&ver=1.0.0.1419");
  EXPECT_TRUE(LogCapture::Get().Contains("Channel Config: https://api.platform.test:"));
}

TEST_F(ChannelConfigTest, AcceptedAnswersSetTheFlag) {
  struct Case {
    const char* body;
    bool checking;
  } cases[] = {
      {"{\"status_code\":1000,\"data\":{\"is_checking\":0}}", false},
      {"{\"status_code\":1000,\"data\":{}}", false},
      {"{\"status_code\":1000,\"data\":{\"is_checking\":\"1\"}}", false},
      {"{\"status_code\":1000,\"data\":{\"is_checking\":3000000000}}", false},
      {"{\"status_code\":1000,\"data\":{\"is_checking\":2}}", false},
      {"{\"status_code\":1000.0,\"data\":{\"is_checking\":1.0},\"x\":[]}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ChannelConfig::ResetForTesting();
    server_.ClearRequests();
    LogCapture::Get().Clear();
    server_.SetChannelReply(Reply::Json(c.body));
    EXPECT_EQ(ChannelConfig::IsChecking(), c.checking);
    EXPECT_EQ(ChannelConfig::IsChecking(), c.checking);
    EXPECT_EQ(Requests(), 1u);
    EXPECT_TRUE(LogCapture::Get().Contains(c.checking ? "Game Mode 2" : "Game Mode 1"));
  }
}

TEST_F(ChannelConfigTest, RefusedAnswersKeepReviewAndAskAgain) {
  struct Case {
    const char* name;
    Reply reply;
  } cases[] = {
      {"status 200", Reply::Json("{\"status_code\":200,\"data\":{\"is_checking\":0}}")},
      {"status as text", Reply::Json("{\"status_code\":\"1000\",\"data\":{\"is_checking\":0}}")},
      {"no data", Reply::Json("{\"status_code\":1000}")},
      {"data null", Reply::Json("{\"status_code\":1000,\"data\":null}")},
      {"data an array", Reply::Json("{\"status_code\":1000,\"data\":[0]}")},
      {"root an array", Reply::Json("[{\"status_code\":1000}]")},
      {"not JSON", Reply::Json("<html>busy</html>", 502)},
      {"empty body", Reply::Json("")},
      {"closed mid-answer", [] {
         Reply r = Reply::Json("{\"status_code\":1000,\"data\":{\"is_checking\":0}}");
         r.fault = Fault::kCloseMidBody;
         return r;
       }()},
      {"gigantic body", Reply::WithFault(Fault::kHuge, 0, 40u << 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelConfig::ResetForTesting();
    server_.ClearRequests();
    LogCapture::Get().Clear();
    server_.SetChannelReply(c.reply);
    EXPECT_TRUE(ChannelConfig::IsChecking());
    const size_t first = Requests();
    EXPECT_GE(first, 1u);
    EXPECT_TRUE(ChannelConfig::IsChecking());
    EXPECT_GT(Requests(), first);
    EXPECT_FALSE(LogCapture::Get().Contains("Game Mode"));
  }
}

TEST_F(ChannelConfigTest, ALaterSuccessEndsTheRetries) {
  server_.SetChannelReply(Reply::Json("{\"status_code\":500}"));
  EXPECT_TRUE(ChannelConfig::IsChecking());
  server_.SetChannelReply(Reply::Json("{\"status_code\":1000,\"data\":{\"is_checking\":0}}"));
  EXPECT_FALSE(ChannelConfig::IsChecking());
  EXPECT_FALSE(ChannelConfig::IsChecking());
  EXPECT_EQ(Requests(), 2u);
}

TEST_F(ChannelConfigTest, WithoutNetworkEveryCallAsks) {
  Deployment deployment = standins::DeploymentFor(server_);
  deployment.channel_host = standins::HttpsHost(server_, standins::kDownHost);
  deployment.httpdns_addresses.clear();
  SetDeployment(deployment);
  EXPECT_TRUE(ChannelConfig::IsChecking());
  EXPECT_TRUE(ChannelConfig::IsChecking());
  EXPECT_EQ(LogCapture::Get().Count("Channel Config: https://down.platform.test"), 2u);
}

TEST_F(ChannelConfigTest, ConcurrentCallersWaitForOneRequest) {
  Reply slow = Reply::Json("{\"status_code\":1000,\"data\":{\"is_checking\":0}}");
  slow.fault = Fault::kDelay;
  slow.delay_ms = 300;
  server_.SetChannelReply(slow);
  std::vector<std::thread> callers;
  std::atomic<int> in_review{0};
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&] { in_review += ChannelConfig::IsChecking() ? 1 : 0; });
  // The title asks too, taking the settings lock inside the channel lock.
  callers.emplace_back([] { GetDescription(); });
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(in_review.load(), 0);
  EXPECT_EQ(Requests(), 1u);
}

TEST_F(ChannelConfigTest, TitleIsTheDisplayNameWhileInReview) {
  InitConfigPaths();
  server_.SetChannelReply(Reply::Json("{\"status_code\":1000,\"data\":{\"is_checking\":1}}"));
  EXPECT_EQ(base::WideToUtf8(GetDescription()).str(), "测试平台");
  ChannelConfig::ResetForTesting();
  server_.SetChannelReply(Reply::Json("{\"status_code\":1000,\"data\":{\"is_checking\":0}}"));
  EXPECT_EQ(base::WideToUtf8(GetDescription()).str(), "My Title");
  WriteConfig("[app]\nchannel=c\n");
  EXPECT_EQ(base::WideToUtf8(GetDescription()).str(), "测试平台");
}

}  // namespace
}  // namespace jrn::test
