// Every fault the stand-in can play against every caller of the platform's
// services: each caller falls back (no review answer, no update, no HttpDNS
// address, not healthy) within a bounded wait, and the launcher goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "Common/Utils/ChannelConfig.h"
#include "Launcher/Logic/UpdateAgent.h"
#include "tests/network/network_fixture.h"

namespace jrn::test {
namespace {

using standins::Fault;
using standins::Reply;
using standins::RequestRecord;

// Three attempts of at most 3 s each, their pauses, and an HttpDNS round of
// the same size behind a refused connection, with room for a loaded
// machine.
constexpr auto kBound = std::chrono::seconds(45);

class ServiceFaultTest : public NetworkTest {
 protected:
  // Runs every caller at once, as the start-up does, and checks each one's
  // fallback and its time.
  void ExpectEveryCallerFallsBack() {
    struct Caller {
      const char* name;
      std::function<bool()> fell_back;
    } callers[] = {
        {"channel configuration",
         [] { return !ChannelConfig::Fetch(StringA("nb01"), StringA("1.0.0.1")); }},
        {"update check",
         [] {
           CUpdateAgent::UpdateVersion = StringA("1.0.0.1");
           return !CUpdateAgent::CheckIDCUpdate();
         }},
        {"HttpDNS", [] { return CDNSUtils::GetHttpDNS(StringA(standins::kApiHost)).IsEmpty(); }},
        {"domain health",
         [this] {
           return !CDNSUtils::CheckDomainHealth(StringA(standins::HttpsHost(server_, health_host_)));
         }},
    };
    ChannelConfig::ResetForTesting();
    CUpdateAgent::ResetForTesting();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::future<std::pair<bool, std::chrono::steady_clock::duration>>> runs;
    for (const Caller& caller : callers) {
      runs.push_back(std::async(std::launch::async, [&caller, start] {
        const bool fell_back = caller.fell_back();
        return std::make_pair(fell_back, std::chrono::steady_clock::now() - start);
      }));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
      SCOPED_TRACE(callers[i].name);
      const auto [fell_back, took] = runs[i].get();
      EXPECT_TRUE(fell_back);
      EXPECT_LE(took, kBound);
    }
  }

  std::string health_host_ = standins::kApiHost;

  void EveryAnswerIs(const Reply& reply) {
    server_.Handle("/", [reply](const RequestRecord&) { return reply; });
  }
};

TEST_F(ServiceFaultTest, ConnectionRefused) {
  Deployment d = standins::DeploymentFor(server_);
  const std::string down = standins::HttpsHost(server_, standins::kDownHost);
  for (auto& host : d.api_hosts) host = down;
  d.channel_host = d.update_host = down;
  d.httpdns_addresses = {std::string(standins::kRefusedAddress) + ":" +
                         std::to_string(server_.http_port())};
  SetDeployment(d);
  health_host_ = standins::kDownHost;
  ExpectEveryCallerFallsBack();
}

TEST_F(ServiceFaultTest, ClosedBeforeAnyByte) {
  EveryAnswerIs(Reply::WithFault(Fault::kCloseBeforeReply));
  ExpectEveryCallerFallsBack();
}

TEST_F(ServiceFaultTest, ClosedInTheMiddleOfTheBody) {
  Reply reply = Reply::Json("{\"status_code\":1000,\"data\":{\"is_checking\":0},\"code\":0,"
                            "\"ips\":[\"127.0.0.2\"],\"timestamp\":1700000000000}");
  reply.fault = Fault::kCloseMidBody;
  EveryAnswerIs(reply);
  ExpectEveryCallerFallsBack();
}

TEST_F(ServiceFaultTest, ADripOfOneByteAtATime) {
  Reply reply = Reply::Json(std::string(200, ' ') + "{}");
  reply.fault = Fault::kDrip;
  reply.delay_ms = 1500;
  EveryAnswerIs(reply);
  ExpectEveryCallerFallsBack();
}

TEST_F(ServiceFaultTest, AHugeAnswer) {
  EveryAnswerIs(Reply::WithFault(Fault::kHuge, 0, 64u << 20));
  ExpectEveryCallerFallsBack();
}

TEST_F(ServiceFaultTest, ABlackholeThatReadsAndNeverAnswers) {
  EveryAnswerIs(Reply::WithFault(Fault::kBlackhole));
  ExpectEveryCallerFallsBack();
}

TEST_F(ServiceFaultTest, BadJson) {
  EveryAnswerIs(Reply::Json("{\"status_code\":1000,\"data\":{\"is_checking\":"));
  ExpectEveryCallerFallsBack();
}

TEST_F(ServiceFaultTest, WrongTypes) {
  EveryAnswerIs(Reply::Json(
      "{\"status_code\":\"1000\",\"data\":[{\"is_checking\":\"1\"}],\"code\":\"0\","
      "\"ips\":\"127.0.0.2\",\"timestamp\":\"1700000000000\"}"));
  ExpectEveryCallerFallsBack();
}

TEST_F(ServiceFaultTest, ASlowTlsHandshake) {
  server_.SetHandshakeDelay(20000);
  ExpectEveryCallerFallsBack();
}

}  // namespace
}  // namespace jrn::test
