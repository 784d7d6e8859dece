// A real WebKit view through the launcher's loopback proxy: the stand-in's
// HTTPS page loads by host name with TLS verified against the deployment's
// test-only CA, sub-resources of listed hosts go to their HttpDNS address,
// plain http and unmapped hosts pass, and a certificate from any other
// issuer still cancels the load. The CA vouches for the deployment's hosts
// only, for certificates with more than a day left, and only under the
// deployment that trusted it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "Common/Utils/Deployment.h"
#include "easy_cef/src/host_mapping.h"
#include "platform/engine/network_proxy.h"
#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/bridge/bridge_harness.h"

namespace jrn::bridge_test {
namespace {

using standins::PlatformServer;
using standins::Reply;
using standins::RequestRecord;

const char kPage[] = R"(<script>
  KemoApp.JSNotifyCppFunc("loaded", location.host);
  var params = new URLSearchParams(location.search);
  var api = params.get("api");
  if (api) {
    fetch("https://" + api + ":" + (params.get("port") || PORT) + "/data")
        .then(function(r) { return r.text(); })
        .then(function(t) { KemoApp.JSNotifyCppFunc("read", t); },
              function(e) { KemoApp.JSNotifyCppFunc("failed", String(e)); });
  }
</script>)";

constexpr char kOtherAddress[] = "127.0.0.5";

std::string Text(const platform::VARIANT& v) {
  std::string out;
  if (v.bstrVal) {
    for (char16_t c : *v.bstrVal) out += static_cast<char>(c);
  }
  return out;
}

void ServePages(PlatformServer* server) {
  const int https_port = server->https_port();
  server->Handle("/page", [https_port](const RequestRecord&) {
    std::string body = kPage;
    body.replace(body.find("PORT"), 4, std::to_string(https_port));
    Reply reply;
    reply.body = body;
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    return reply;
  });
  server->Handle("/data", [](const RequestRecord& request) {
    Reply reply;
    reply.body = "data-from-" + request.local_address;
    reply.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}};
    return reply;
  });
}

class HostMappingWebKitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new PlatformServer();
    auto options = standins::StandardServerOptions();
    options.addresses.push_back("127.0.0.1");
    ASSERT_TRUE(server_->Start(options));
    ServePages(server_);
    // Another issuer: a stand-in with a CA of its own.
    other_ = new PlatformServer();
    standins::PlatformServerOptions other_options;
    other_options.addresses = {kOtherAddress};
    ASSERT_TRUE(other_->Start(other_options));
    ServePages(other_);
    SetDeployment(standins::DeploymentFor(*server_));
    InitEngineOnce();
    ASSERT_TRUE(easy_cef::HostMapping::Get()->Start());
  }
  static void TearDownTestSuite() {
    easy_cef::HostMapping::Get()->Stop();
    delete other_;
    delete server_;
    SetDeployment(Deployment());
  }
  void SetUp() override {
    server_->ClearRequests();
    other_->ClearRequests();
    window_ = std::make_unique<BridgeWindow>();
  }
  void TearDown() override {
    window_.reset();
    if (restarted_) Restart(standins::DeploymentFor(*server_));
  }

  // The host mapping's Stop and Start around a deployment change.
  void Restart(const Deployment& deployment) {
    easy_cef::HostMapping::Get()->Stop();
    SetDeployment(deployment);
    ASSERT_TRUE(easy_cef::HostMapping::Get()->Start());
    restarted_ = true;
  }

  std::string Https(const std::string& host) {
    return "https://" + host + ":" + std::to_string(server_->https_port());
  }
  std::vector<RequestRecord> RequestsFor(PlatformServer* server, const std::string& path) {
    std::vector<RequestRecord> found;
    for (const auto& r : server->Requests()) {
      if (r.path == path) found.push_back(r);
    }
    return found;
  }

  static PlatformServer* server_;
  static PlatformServer* other_;

  std::unique_ptr<BridgeWindow> window_;
  bool restarted_ = false;
};

PlatformServer* HostMappingWebKitTest::server_ = nullptr;
PlatformServer* HostMappingWebKitTest::other_ = nullptr;

TEST_F(HostMappingWebKitTest, TheStandInsHttpsPageLoadsByNameWithItsSubResources) {
  const std::string url = Https("api.platform.test") + "/page?api=user.platform.test";
  ASSERT_TRUE(window_->Open(url));
  auto loaded = window_->WaitForCall("loaded");
  ASSERT_TRUE(loaded) << "certificate errors: " << window_->client().certificate_errors.size();
  EXPECT_EQ(Text(loaded->rest[0]), "api.platform.test:" + std::to_string(server_->https_port()))
      << "the page keeps the host name";
  auto read = window_->WaitForCall("read");
  if (!read) {
    auto failed = window_->WaitForCall("failed");
    FAIL() << (failed ? "fetch failed: " + Text(failed->rest[0]) : "no answer");
  }
  EXPECT_EQ(Text(read->rest[0]), std::string("data-from-") + standins::kApiAddress);
  EXPECT_TRUE(window_->client().certificate_errors.empty());

  const auto pages = RequestsFor(server_, "/page");
  ASSERT_FALSE(pages.empty());
  EXPECT_TRUE(pages[0].tls);
  EXPECT_EQ(pages[0].local_address, standins::kApiAddress) << "the static host table";
  EXPECT_EQ(pages[0].headers.at("host"), "api.platform.test:" + std::to_string(server_->https_port()));
}

TEST_F(HostMappingWebKitTest, ListedHostsConnectToTheirHttpDnsAddress) {
  server_->SetDnsAnswer("store.platform.test", {standins::kAltAddress});
  easy_cef::HostMapping::Get()->Add(standins::kApiAddress, "api.platform.test",
                                    {"store.platform.test"});
  ASSERT_TRUE(window_->Open(Https("api.platform.test") + "/page?api=store.platform.test"));
  auto read = window_->WaitForCall("read");
  ASSERT_TRUE(read);
  EXPECT_EQ(Text(read->rest[0]), std::string("data-from-") + standins::kAltAddress);
  EXPECT_EQ(server_->CountRequests("/100000/sign_d"), 1u);
  const auto data = RequestsFor(server_, "/data");
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].headers.at("host"), "store.platform.test:" + std::to_string(server_->https_port()));
}

TEST_F(HostMappingWebKitTest, PlainHttpAndUnmappedHostsPassThrough) {
  const std::string port = std::to_string(server_->http_port());
  for (const std::string host : {"alt.platform.test", "127.0.0.1"}) {
    server_->ClearRequests();
    auto window = std::make_unique<BridgeWindow>();
    ASSERT_TRUE(window->Open("http://" + host + ":" + port + "/page"));
    ASSERT_TRUE(window->WaitForCall("loaded")) << host;
    const auto pages = RequestsFor(server_, "/page");
    ASSERT_EQ(pages.size(), 1u) << host;
    EXPECT_FALSE(pages[0].tls);
    EXPECT_EQ(pages[0].local_address, host == "127.0.0.1" ? "127.0.0.1" : standins::kAltAddress);
    EXPECT_EQ(pages[0].headers.count("proxy-authorization"), 0u);
  }
}

TEST_F(HostMappingWebKitTest, AnotherHostWithACertificateFromTheDeploymentCaIsRefused) {
  // "localhost" is in the stand-in's certificate but no deployment host:
  // neither its page nor a sub-resource of it from a deployment page loads.
  const std::string url = Https("localhost") + "/page";
  ASSERT_TRUE(window_->Open(url));
  ASSERT_TRUE(RunUntil([&] { return !window_->client().load_errors.empty(); }));
  EXPECT_EQ(window_->client().certificate_errors, std::vector<std::string>{url});
  EXPECT_TRUE(window_->client().calls.empty());
  EXPECT_EQ(server_->CountRequests("/page"), 0u);

  auto page = std::make_unique<BridgeWindow>();
  ASSERT_TRUE(page->Open(Https("api.platform.test") + "/page?api=localhost"));
  ASSERT_TRUE(page->WaitForCall("loaded"));
  EXPECT_TRUE(page->WaitForCall("failed"));
  EXPECT_EQ(server_->CountRequests("/data"), 0u);
}

TEST_F(HostMappingWebKitTest, ADeploymentHostNotCheckedAheadIsAllowedAndLoadedAgain) {
  // The proxy checks only the hosts the host mapping knows; a host the
  // engine alone was told of meets the engine's own failure first, which
  // is checked against the CA, and the page loads again.
  engine::AddExtraTrustedHost("127.0.0.1");
  const std::string url = Https("127.0.0.1") + "/page";
  ASSERT_TRUE(window_->Open(url));
  ASSERT_TRUE(window_->WaitForCall("loaded"));
  EXPECT_TRUE(window_->client().certificate_errors.empty());
  EXPECT_EQ(server_->CountRequests("/page"), 1u);
}

TEST_F(HostMappingWebKitTest, ACertificateWithLessThanADayLeftIsRefused) {
  PlatformServer expiring;
  standins::PlatformServerOptions options;
  options.addresses = {standins::kApiAddress};
  options.certificate_seconds_left = 3 * 3600;
  ASSERT_TRUE(expiring.Start(options));
  ServePages(&expiring);
  Restart(standins::DeploymentFor(expiring));
  const std::string url = "https://api.platform.test:" + std::to_string(expiring.https_port()) +
                          "/page";
  ASSERT_TRUE(window_->Open(url));
  ASSERT_TRUE(RunUntil([&] { return !window_->client().load_errors.empty(); }));
  EXPECT_EQ(window_->client().certificate_errors, std::vector<std::string>{url});
  EXPECT_EQ(expiring.CountRequests("/page"), 0u);
}

TEST_F(HostMappingWebKitTest, AnAllowanceEndsWhenTheCaIsReplacedOrReset) {
  ASSERT_TRUE(window_->Open(Https("api.platform.test") + "/page"));
  ASSERT_TRUE(window_->WaitForCall("loaded"));
  // The proxy's check, as a tunnel to the host would run it.
  auto check = [&] {
    auto answer = std::async(std::launch::async, [&] {
      return engine::TrustHostCertificate("api.platform.test", server_->https_port(),
                                          standins::kApiAddress);
    });
    EXPECT_TRUE(RunUntil([&] {
      return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    return answer.get();
  };
  EXPECT_TRUE(check());

  // Another CA: the certificate allowed under the first one is checked
  // anew, and refused.
  ASSERT_TRUE(engine::SetExtraTrustedCa(other_->ca_file()));
  EXPECT_FALSE(check());
  ASSERT_TRUE(engine::SetExtraTrustedCa(server_->ca_file()));
  EXPECT_TRUE(check());

  // Reset: no CA and no deployment host left.
  engine::ResetExtraTrust();
  ASSERT_TRUE(engine::SetExtraTrustedCa(server_->ca_file()));
  EXPECT_FALSE(check());
  engine::AddExtraTrustedHost("api.platform.test");
  EXPECT_TRUE(check());
  restarted_ = true;  // the host mapping's own state goes back in TearDown
}

TEST_F(HostMappingWebKitTest, ACertificateFromAnotherIssuerStillCancelsTheLoad) {
  easy_cef::HostMapping::Get()->Add(kOtherAddress, "other.platform.test", {});
  const std::string url =
      "https://other.platform.test:" + std::to_string(other_->https_port()) + "/page";
  ASSERT_TRUE(window_->Open(url));
  ASSERT_TRUE(RunUntil([&] { return !window_->client().load_errors.empty(); }));
  EXPECT_EQ(window_->client().certificate_errors, std::vector<std::string>{url});
  EXPECT_EQ(other_->CountRequests("/page"), 0u) << "nothing went over the refused connection";
  EXPECT_TRUE(window_->client().calls.empty());

  // Nor does a sub-resource of that host load from a trusted page.
  auto page = std::make_unique<BridgeWindow>();
  ASSERT_TRUE(page->Open(Https("api.platform.test") + "/page?api=other.platform.test&port=" +
                         std::to_string(other_->https_port())));
  ASSERT_TRUE(page->WaitForCall("loaded"));
  EXPECT_TRUE(page->WaitForCall("failed"));
  EXPECT_EQ(other_->CountRequests("/data"), 0u);
}

}  // namespace
}  // namespace jrn::bridge_test
