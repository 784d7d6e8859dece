// The engine refuses bad certificates and keeps the same-origin policy,
// whatever switches the library hands it.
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

class BridgeSecurityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitEngineOnce();
    window_ = std::make_unique<BridgeWindow>();
    // Two loopback addresses on one port make the fetch cross-origin.
    standins::PlatformServerOptions options;
    options.addresses = {"127.0.0.1", "127.0.0.2"};
    ASSERT_TRUE(server_.Start(options));
    // Handlers are added after Start; the page is loaded only later, when a test opens it.
    server_.Handle("/page", [](const standins::RequestRecord&) {
      standins::Reply reply;
      reply.body = kPage;
      reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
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

TEST_F(BridgeSecurityTest, AnUntrustedCertificateCancelsTheLoad) {
  // The https port's certificate must be refused, so only a load error and one certificate error
  // for url are expected.
  const std::string url = "https://127.0.0.1:" + std::to_string(server_.https_port()) + "/page";
  ASSERT_TRUE(window_->Open(url));
  ASSERT_TRUE(RunUntil([&] { return !window_->client().load_errors.empty(); }));
  EXPECT_EQ(window_->client().certificate_errors, std::vector<std::string>{url});
  EXPECT_EQ(server_.CountRequests("/page"), 0u) << "no request went over the refused connection";
  // No call at all shows that the page script never ran.
  EXPECT_TRUE(window_->client().calls.empty());
}

TEST_F(BridgeSecurityTest, AnotherOriginCannotBeReadByThePage) {
  const std::string url = "http://127.0.0.1:" + std::to_string(server_.http_port()) + "/page";
  ASSERT_TRUE(window_->Open(url));
  ASSERT_TRUE(window_->WaitForCall("loaded"));
  // Waits for whichever answer the fetch gives, then rejects read.
  ASSERT_TRUE(RunUntil([&] {
    for (const auto& call : window_->client().calls) {
      if (call.first == "blocked" || call.first == "read") return true;
    }
    return false;
  }));
  // Every recorded call is checked, so a read arriving alongside blocked also fails.
  for (const auto& call : window_->client().calls) EXPECT_NE(call.first, "read");
}

}  // namespace
}  // namespace jrn::bridge_test
