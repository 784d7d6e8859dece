// The engine against the loopback stand-in of the platform: it refuses bad
// certificates, keeps the same-origin policy whatever switches the library
// hands it, speaks the launcher's languages and reports finished resources
// with their headers.
#include <gtest/gtest.h>

#include "standins/platform_server/platform_server.h"
#include "tests/bridge/bridge_harness.h"

namespace jrn::bridge_test {
namespace {

const char kPage[] = R"(<script>
  KemoApp.JSNotifyCppFunc("loaded");
  fetch("http://127.0.0.2:" + location.port + "/secret")
      .then(function(r) { return r.text(); })
      .then(function(t) { KemoApp.JSNotifyCppFunc("read", t); },
            function(e) { KemoApp.JSNotifyCppFunc("blocked"); });
</script>)";

class BridgeNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitEngineOnce();
    window_ = std::make_unique<BridgeWindow>();
    // The server listens on two loopback addresses, so one port gives two origins.
    standins::PlatformServerOptions options;
    options.addresses = {"127.0.0.1", "127.0.0.2"};
    ASSERT_TRUE(server_.Start(options));
    server_.Handle("/page", [](const standins::RequestRecord&) {
      standins::Reply reply;
      reply.body = kPage;
      // X-Jrn-Test lets the last test find this response's headers.
      reply.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"X-Jrn-Test", "page"}};
      return reply;
    });
    server_.Handle("/secret", [](const standins::RequestRecord&) {
      standins::Reply reply;
      reply.body = "secret";
      reply.headers = {{"Content-Type", "text/plain"}};
      return reply;
    });
  }
  void TearDown() override {
    window_.reset();
    server_.Stop();
  }

  standins::PlatformServer server_;
  std::unique_ptr<BridgeWindow> window_;
};

TEST_F(BridgeNetworkTest, AnUntrustedCertificateCancelsTheLoad) {
  const std::string url = "https://127.0.0.1:" + std::to_string(server_.https_port()) + "/page";
  ASSERT_TRUE(window_->Open(url));
  // Waits for the load error, then expects exactly one certificate error, for url itself.
  ASSERT_TRUE(RunUntil([&] { return !window_->client().load_errors.empty(); }));
  EXPECT_EQ(window_->client().certificate_errors, std::vector<std::string>{url});
  EXPECT_EQ(server_.CountRequests("/page"), 0u) << "no request went over the refused connection";
  EXPECT_TRUE(window_->client().calls.empty());
}

TEST_F(BridgeNetworkTest, AnotherOriginCannotBeReadByThePage) {
  const std::string url = "http://127.0.0.1:" + std::to_string(server_.http_port()) + "/page";
  ASSERT_TRUE(window_->Open(url));
  ASSERT_TRUE(window_->WaitForCall("loaded"));
  ASSERT_TRUE(RunUntil([&] {
    for (const auto& call : window_->client().calls) {
      // Either outcome ends the wait; the check below then rejects read.
      if (call.first == "blocked" || call.first == "read") return true;
    }
    return false;
  }));
  for (const auto& call : window_->client().calls) EXPECT_NE(call.first, "read");
}

TEST_F(BridgeNetworkTest, RequestsCarryTheLauncherLanguages) {
  const std::string url = "http://127.0.0.1:" + std::to_string(server_.http_port()) + "/page";
  ASSERT_TRUE(window_->Open(url));
  ASSERT_TRUE(window_->WaitForCall("loaded"));
  // The first recorded request is taken as the page's own.
  const auto requests = server_.Requests();
  ASSERT_FALSE(requests.empty());
  // A missing header gives an empty string, which fails both checks below.
  const std::string languages = requests[0].headers.count("accept-language")
                                    ? requests[0].headers.at("accept-language")
                                    : "";
  // rfind at position 0 is a prefix test, so zh-CN must come first.
  EXPECT_EQ(languages.rfind("zh-CN", 0), 0u) << languages;
  EXPECT_NE(languages.find("en-US"), std::string::npos) << languages;
}

TEST_F(BridgeNetworkTest, FinishedResourcesComeWithTheirHeaders) {
  const std::string url = "http://127.0.0.1:" + std::to_string(server_.http_port()) + "/page";
  ASSERT_TRUE(window_->Open(url));
  const BridgeClient::Resource* page = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    for (const auto& r : window_->client().resources) {
      // The loop keeps the last resource for url. The pointer stays valid as the deque grows,
      // because push_back on a deque keeps references to existing elements.
      if (r.url == url) page = &r;
    }
    return page != nullptr;
  }));
  // The page answers with 200, and its custom header comes back among the stored response headers.
  EXPECT_EQ(page->status, 200);
  auto header = page->response_headers.find("X-Jrn-Test");
  ASSERT_NE(header, page->response_headers.end());
  EXPECT_EQ(header->second, "page");
}

}  // namespace
}  // namespace jrn::bridge_test
