// The browser library's HttpDNS lookup against the stand-in's "sign_d"
// service (cache, empty answers, attempts, random service address, the
// signature, per-host waiting), and HostMapping's table on the in-memory
// engine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "Common/Utils/Deployment.h"
#include "easy_cef/src/host_mapping.h"
#include "easy_cef/src/httpdns_lookup.h"
#include "platform/engine/fake/fake_engine.h"
#include "platform/engine/fake/network_proxy_fake.h"
#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"

namespace jrn::easy_cef {
namespace {

using standins::PlatformServer;
using standins::Reply;
using standins::RequestRecord;

const char kSignD[] = "/100000/sign_d";

class HttpDnsLookupTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start(standins::StandardServerOptions())); }

  HttpDnsConfig Config() {
    HttpDnsConfig config;
    config.service_addresses = {std::string(standins::kDnsAddress) + ":" +
                                std::to_string(server_.http_port())};
    config.account_id = standins::kTestAccount;
    config.secret = standins::kTestSecret;
    config.allow_local_answers = true;  // the stand-in's addresses are loopback ones
    config.pause_ms = 300;
    config.attempt_timeout_ms = 3000;
    return config;
  }

  PlatformServer server_;
};

TEST_F(HttpDnsLookupTest, ASignedLookupIsAnsweredAndCached) {
  server_.SetDnsAnswer("api.platform.test", {"127.0.0.3", "127.0.0.5"});
  HttpDnsLookup lookup(Config());
  EXPECT_EQ(lookup.Resolve("api.platform.test"), "127.0.0.3");
  EXPECT_EQ(lookup.Resolve("api.platform.test"), "127.0.0.3");
  EXPECT_EQ(lookup.Cached("api.platform.test"), "127.0.0.3");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u) << "the second answer came from the cache";
  EXPECT_EQ(requests[0].local_address, standins::kDnsAddress);
  EXPECT_EQ(requests[0].params.at("host"), "api.platform.test");
  const long long t = std::stoll(requests[0].params.at("t"));
  const long long now = static_cast<long long>(std::time(nullptr));
  EXPECT_GE(t, now + 3600 - 60);
  EXPECT_LE(t, now + 3600 + 60);
  EXPECT_FALSE(requests[0].tls);
}

TEST_F(HttpDnsLookupTest, AnswersInRefusedRangesCountAsEmpty) {
  server_.SetDnsAnswer("link.platform.test", {"169.254.169.254"});
  server_.SetDnsAnswer("loop.platform.test", {"127.0.0.3"});
  server_.SetDnsAnswer("public.platform.test", {"93.184.216.34"});
  HttpDnsConfig config = Config();
  config.allow_local_answers = false;
  HttpDnsLookup lookup(config);
  EXPECT_EQ(lookup.Resolve("link.platform.test"), "");
  EXPECT_EQ(lookup.Resolve("loop.platform.test"), "") << "loopback needs the deployment's leave";
  EXPECT_EQ(lookup.Resolve("public.platform.test"), "93.184.216.34");
  EXPECT_EQ(lookup.Cached("loop.platform.test"), "") << "a refused answer is not kept";
  EXPECT_EQ(server_.CountRequests(kSignD), 3u) << "a refused answer ends the attempts";

  HttpDnsLookup allowing(Config());
  EXPECT_EQ(allowing.Resolve("loop.platform.test"), "127.0.0.3");
  EXPECT_EQ(allowing.Resolve("link.platform.test"), "") << "link-local never";
}

TEST_F(HttpDnsLookupTest, EmptyAnswersAreAskedAgain) {
  HttpDnsLookup lookup(Config());
  EXPECT_EQ(lookup.Resolve("user.platform.test"), "");
  EXPECT_EQ(lookup.Resolve("user.platform.test"), "");
  EXPECT_EQ(server_.CountRequests(kSignD), 2u);
  server_.SetDnsAnswer("user.platform.test", {"127.0.0.2"});
  EXPECT_EQ(lookup.Resolve("user.platform.test"), "127.0.0.2");
  EXPECT_EQ(server_.CountRequests(kSignD), 3u);
}

TEST_F(HttpDnsLookupTest, AFailedExchangeIsTriedThreeTimesWithPauses) {
  server_.Handle(kSignD, [](const RequestRecord&) {
    return Reply::WithFault(standins::Fault::kCloseBeforeReply);
  });
  HttpDnsConfig config = Config();
  HttpDnsLookup lookup(config);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(lookup.Resolve("api.platform.test"), "");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(server_.CountRequests(kSignD), 3u);
  EXPECT_GE(elapsed, std::chrono::milliseconds(2 * config.pause_ms)) << "two pauses between three";
}

TEST_F(HttpDnsLookupTest, CancellingCutsThePausesShort) {
  server_.Handle(kSignD, [](const RequestRecord&) {
    return Reply::WithFault(standins::Fault::kCloseBeforeReply);
  });
  HttpDnsConfig config = Config();
  config.pause_ms = 120000;  // far beyond the hang guard below
  HttpDnsLookup lookup(config);
  auto answer = std::async(std::launch::async, [&] { return lookup.Resolve("api.platform.test"); });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server_.CountRequests(kSignD) < 1 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  lookup.SetCancelled(true);
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(answer.get(), "");
  EXPECT_EQ(server_.CountRequests(kSignD), 1u);
  lookup.SetCancelled(false);
  server_.ClearHandlers();
  server_.SetDnsAnswer("api.platform.test", {"127.0.0.3"});
  EXPECT_EQ(lookup.Resolve("api.platform.test"), "127.0.0.3") << "nothing was cached meanwhile";
}

TEST_F(HttpDnsLookupTest, AnAnswerThatArrivedEndsTheAttemptsWhateverItSays) {
  HttpDnsConfig config = Config();
  config.secret = "ffffffffffffffffffffffffffffffff";  // the service refuses the signature
  HttpDnsLookup lookup(config);
  EXPECT_EQ(lookup.Resolve("api.platform.test"), "");
  EXPECT_EQ(server_.CountRequests(kSignD), 1u);
}

TEST_F(HttpDnsLookupTest, NothingIsAskedWithoutAnAccountOrForANonName) {
  HttpDnsConfig no_secret = Config();
  no_secret.secret.clear();
  EXPECT_EQ(HttpDnsLookup(no_secret).Resolve("api.platform.test"), "");
  HttpDnsLookup lookup(Config());
  for (const char* host : {"", "a b", "x&s=forged", "evil/../x", "h\r\nX: y"}) {
    EXPECT_EQ(lookup.Resolve(host), "") << host;
  }
  EXPECT_EQ(server_.CountRequests(kSignD), 0u);
}

TEST_F(HttpDnsLookupTest, TheServiceAddressIsPickedAtRandom) {
  HttpDnsConfig config = Config();
  config.service_addresses.push_back(std::string(standins::kAltAddress) + ":" +
                                     std::to_string(server_.http_port()));
  HttpDnsLookup lookup(config);
  for (int i = 0; i < 40; ++i) lookup.Query("api.platform.test");
  std::set<std::string> reached;
  for (const auto& r : server_.Requests()) reached.insert(r.local_address);
  EXPECT_EQ(reached, (std::set<std::string>{standins::kDnsAddress, standins::kAltAddress}));
}

TEST_F(HttpDnsLookupTest, ASlowLookupHoldsOnlyThoseAskingForTheSameHost) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  server_.Handle(kSignD, [released](const RequestRecord& request) {
    const std::string host = request.params.count("host") ? request.params.at("host") : "";
    if (host == "slow.platform.test") released.wait_for(std::chrono::seconds(30));
    return Reply::Json("{\"ips\":[\"127.0.0.3\"]}");
  });
  HttpDnsLookup lookup(Config());
  ASSERT_EQ(lookup.Resolve("api.platform.test"), "127.0.0.3");  // known from now on

  auto slow_a = std::async(std::launch::async, [&] { return lookup.Resolve("slow.platform.test"); });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server_.CountRequests(kSignD) < 2 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(server_.CountRequests(kSignD), 2u);
  auto slow_b = std::async(std::launch::async, [&] { return lookup.Resolve("slow.platform.test"); });
  // While the slow exchange hangs: the known host answers, another host
  // has its own exchange.
  EXPECT_EQ(lookup.Resolve("api.platform.test"), "127.0.0.3");
  EXPECT_EQ(lookup.Resolve("user.platform.test"), "127.0.0.3");
  EXPECT_EQ(slow_a.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(slow_a.get(), "127.0.0.3");
  EXPECT_EQ(slow_b.get(), "127.0.0.3");
  // api, slow (once, shared by both callers), user.
  EXPECT_EQ(server_.CountRequests(kSignD), 3u);
}

TEST(HttpDnsAnswerTest, OnlyADottedAddressIsTaken) {
  struct Case {
    const char* body;
    const char* ip;
  } cases[] = {
      {R"({"host":"a","ips":["1.2.3.4","5.6.7.8"],"ttl":60})", "1.2.3.4"},
      {R"({"ips":["1.2.3.4",],})", "1.2.3.4"},  // trailing commas are accepted
      {R"({"ips":[]})", ""},
      {R"({"ips":"1.2.3.4"})", ""},
      {R"({"ips":[1234]})", ""},
      {R"({"ips":["evil.example"]})", ""},
      {R"({"ips":["1.2.3.4:80"]})", ""},
      {R"({"ips":["256.1.1.1"]})", ""},
      {R"({})", ""},
      {R"(["1.2.3.4"])", ""},
      {"not json", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HttpDnsLookup::ParseAnswer(c.body), c.ip) << c.body;
  EXPECT_EQ(HttpDnsLookup::ParseAnswer(std::string(100000, '[')), "");
}

// HostMapping's table and its start on the in-memory engine.
class HostMappingTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(standins::StandardServerOptions()));
    SetDeployment(standins::DeploymentFor(server_));
    engine::FakeEngine::Get().Reset();
    engine::FakeNetwork::Get().Reset();
  }
  void TearDown() override { SetDeployment(Deployment()); }

  PlatformServer server_;
};

TEST_F(HostMappingTableTest, TargetsFollowMappingThenHttpDnsThenTheStaticTable) {
  server_.SetDnsAnswer("store.platform.test", {"127.0.0.3"});
  HostMapping mapping;
  ASSERT_FALSE(mapping.Start()) << "no engine yet";
  engine::FakeEngine::Get().initialized = true;
  ASSERT_TRUE(mapping.Start());  // loads the static table

  EXPECT_EQ(mapping.TargetAddress("store.platform.test"), standins::kApiAddress) << "static";
  EXPECT_EQ(mapping.TargetAddress("unknown.example"), "");
  EXPECT_EQ(server_.CountRequests(kSignD), 0u) << "nothing listed yet";

  mapping.Add("127.0.0.5", "www.platform.test:8443",
              {"store.platform.test:" + std::to_string(server_.https_port()), "USER.platform.test"});
  EXPECT_EQ(mapping.TargetAddress("www.platform.test"), "127.0.0.5") << "the mapped web client";
  EXPECT_EQ(mapping.TargetAddress("store.platform.test"), "127.0.0.3") << "HttpDNS, port dropped";
  EXPECT_EQ(mapping.TargetAddress("user.platform.test"), standins::kApiAddress)
      << "no HttpDNS answer: the static table";
  mapping.Add("10.0.0.1", "www.platform.test", {});
  EXPECT_EQ(mapping.TargetAddress("www.platform.test"), "10.0.0.1") << "a later address wins";
  mapping.Add("not-an-address", "www.platform.test", {});
  mapping.Add("1.2.3.4; rm", "www.platform.test", {});
  EXPECT_EQ(mapping.TargetAddress("www.platform.test"), "10.0.0.1");
  mapping.Stop();
}

TEST_F(HostMappingTableTest, StartGivesTheEngineAProxyWithAPerRunSecret) {
  engine::FakeEngine::Get().initialized = true;
  HostMapping first;
  ASSERT_TRUE(first.Start());
  const std::string uri = engine::FakeNetwork::Get().proxy_uri;
  const std::string scheme_and_user = "socks5://launcher:";
  EXPECT_EQ(uri.rfind(scheme_and_user, 0), 0u) << uri;
  EXPECT_NE(uri.find("@127.0.0.1:" + std::to_string(first.proxy_port())), std::string::npos);
  const std::string secret =
      uri.substr(scheme_and_user.size(), uri.find('@') - scheme_and_user.size());
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(engine::FakeNetwork::Get().extra_ca_file, server_.ca_file());
  EXPECT_TRUE(first.Start()) << "a second start is a no-op";
  first.Stop();
  EXPECT_FALSE(first.running());

  HostMapping second;
  ASSERT_TRUE(second.Start());
  EXPECT_NE(engine::FakeNetwork::Get().proxy_uri.find("launcher:"), std::string::npos);
  EXPECT_EQ(engine::FakeNetwork::Get().proxy_uri.find(secret), std::string::npos)
      << "each run has its own secret";
  second.Stop();
}

}  // namespace
}  // namespace jrn::easy_cef
