// Where a request goes once the application mapped hosts through the
// facade: real requests through the engine's proxy (as the engine gets it
// from Initialize) to the loopback stand-in, which records the address it
// was reached on and the Host the page sent.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "Common/Utils/Deployment.h"
#include "easy_cef/src/jrn_cef.h"
#include "easy_cef/src/main_context.h"
#include "platform/engine/fake/fake_engine.h"
#include "platform/engine/fake/network_proxy_fake.h"
#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/browser/browser_test_delegates.h"
#include "tests/browser/proxy_test_support.h"

namespace jrn::browser_test {
namespace {

using engine::FakeEngine;
using engine::FakeNetwork;
using standins::Reply;
using standins::RequestRecord;

class HostMappingFacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    auto options = standins::StandardServerOptions();
    options.addresses.push_back("127.0.0.1");
    ASSERT_TRUE(server_.Start(options));
    server_.Handle("/probe", [](const RequestRecord&) {
      Reply reply;
      reply.body = "probe-body";
      return reply;
    });
    SetDeployment(standins::DeploymentFor(server_));
    FakeEngine::Get().Reset();
    FakeNetwork::Get().Reset();
    FakeEngine::Get().defer_after_created = true;
    static const char* argv[] = {"host_mapping_facade_test"};
    ASSERT_TRUE(easy_cef::MainContext::Get()->ExecuteProcess({1, argv}, false, "", "", "", ""));
    ASSERT_TRUE(easy_cef::Initialize("", false, ""));
    // "socks5://user:secret@127.0.0.1:port", the engine's proxy; the same
    // credentials work over HTTP.
    const std::string uri = FakeNetwork::Get().proxy_uri;
    ASSERT_NE(uri.find('@'), std::string::npos) << uri;
    const size_t start = uri.find("://") + 3;
    const std::string credentials = uri.substr(start, uri.find('@') - start);
    proxy_port_ = std::stoi(uri.substr(uri.rfind(':') + 1));
    unsigned char encoded[256] = {};
    EVP_EncodeBlock(encoded, reinterpret_cast<const unsigned char*>(credentials.data()),
                    static_cast<int>(credentials.size()));
    auth_ = "Proxy-Authorization: Basic " + std::string(reinterpret_cast<char*>(encoded)) + "\r\n";
  }
  void TearDown() override {
    easy_cef::Shutdown();
    FakeEngine::Get().Reset();
    SetDeployment(Deployment());
  }

  int OpenBrowser() {
    easy_cef::CreateBrowser(reinterpret_cast<kit::HWND>(7), 800, 600, "https://web.example/",
                            &recorder_, &recorder_, false, "", 255, 0, 0, 0);
    for (int i = 0; i < 10 && recorder_.created.empty(); ++i) engine::DoMessageLoopWork(0);
    return recorder_.created.empty() ? 0 : recorder_.created.back();
  }

  // A page's plain request for |host| through the engine's proxy; what the
  // stand-in recorded of it (empty method when it never arrived).
  RequestRecord Fetch(const std::string& host, int tag) {
    const std::string authority = host + ":" + std::to_string(server_.http_port());
    const std::string target = "/probe?tag=" + std::to_string(tag);
    const int fd = ConnectLoopback(proxy_port_);
    EXPECT_GE(fd, 0);
    SendAll(fd, "GET http://" + authority + target + " HTTP/1.1\r\nHost: " + authority + "\r\n" +
                    auth_ + "\r\n");
    const std::string answer = ReadUntil(fd);
    close(fd);
    EXPECT_NE(answer.find("probe-body"), std::string::npos) << host << ": " << answer;
    for (const auto& request : server_.Requests()) {
      if (request.target == target) return request;
    }
    return {};
  }

  standins::PlatformServer server_;
  Recorder recorder_;
  int proxy_port_ = 0;
  std::string auth_;
};

// One case per rule of the table, in one test: the lookup behind the
// proxy is process-wide and keeps the first deployment's HttpDNS service.
TEST_F(HostMappingFacadeTest, MappedRequestsReachTheAddressTheFacadeGaveUnderTheirOwnName) {
  const int id = OpenBrowser();
  ASSERT_NE(id, 0);
  server_.SetDnsAnswer("store.platform.test", {standins::kDnsAddress});
  server_.SetDnsAnswer("user.platform.test", {standins::kAltAddress});
  easy_cef::SetHostMapping(id, standins::kAltAddress, "www.platform.test",
                           {"store.platform.test:" + std::to_string(server_.https_port())});
  // A browser that does not exist adds nothing.
  easy_cef::SetHostMapping(id + 1000, standins::kAltAddress, "localhost", {"user.platform.test"});

  struct Case {
    const char* host;
    const char* reached;
    const char* why;
  } cases[] = {
      {"www.platform.test", standins::kAltAddress, "the web client's address"},
      {"WWW.Platform.Test", standins::kAltAddress, "names compare without case"},
      {"store.platform.test", standins::kDnsAddress, "a listed host follows HttpDNS"},
      {"user.platform.test", standins::kApiAddress, "not listed: the deployment's table"},
      {"localhost", "127.0.0.1", "not mapped: connected as named"},
  };
  int tag = 0;
  for (const auto& c : cases) {
    const RequestRecord request = Fetch(c.host, ++tag);
    ASSERT_EQ(request.method, "GET") << c.host;
    EXPECT_EQ(request.local_address, c.reached) << c.host << ": " << c.why;
    // The page keeps the name: no address in its Host header.
    EXPECT_EQ(request.headers.at("host"), std::string(c.host) + ":" +
                                              std::to_string(server_.http_port()))
        << c.host;
  }
}

}  // namespace
}  // namespace jrn::browser_test
