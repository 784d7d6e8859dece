// CDNSUtils: the health token, the address pattern, time stamps, the
// signed HttpDNS request and the health checks against the stand-in.
#include "Common/Utils/DNSUtils.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "tests/network/network_fixture.h"

namespace jrn::test {
namespace {

using standins::Fault;
using standins::PlatformServer;
using standins::Reply;
using standins::RequestRecord;

// The expected strings pin the exact output: lowercase hex, 64 characters for the SHA-256 digest
// and 32 for the health token.
TEST(DnsUtilsTokenTest, WorkedExampleHoldsExactly) {
  EXPECT_EQ(CDNSUtils::Sha256Hex("0000008061").str(),
            "a2d58784fc3d1a6a5f716269a62136de196413d94fb198a3c41ba2055db66974");
  EXPECT_EQ(CDNSUtils::MakeHealthToken("1608000000").str(), "35c05e1b8043d2341426db618d641a75");
  // The stand-in computes it with other code (OpenSSL): both must agree.
  EXPECT_EQ(PlatformServer::HealthTokenFor("1608000000"), "35c05e1b8043d2341426db618d641a75");
}

// Each part must be 0 to 255, with no text around the four parts. A leading zero is accepted in a
// two-digit part ("01") but not in a three-digit one ("002").
TEST(DnsUtilsAddressTest, AcceptsOnlyWholeDottedAddresses) {
  struct Case {
    const char* text;
    bool address;
  } cases[] = {
      {"1.2.3.4", true},        {"01.02.3.255", true},   {"0.0.0.0", true},
      {"255.255.255.255", true}, {"199.249.100.9", true}, {"01.002.3.255", false},
      {"256.1.1.1", false},     {"1.2.3.4.5", false},    {"a1.2.3.4", false},
      {"1.2.3", false},         {"1.2.3.4 ", false},     {"", false},
      {"1.2.3.-4", false},      {"1..2.3", false},       {"300.2.3.4", false},
      {"1.2.3.4:80", false},    {"api.platform.test", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CDNSUtils::IsIPv4Address(c.text), c.address) << c.text;
  // A megabyte of digits must be refused as well.
  EXPECT_FALSE(CDNSUtils::IsIPv4Address(std::string(1 << 20, '1')));
}

TEST(DnsUtilsTimeStampTest, TakesIntegralNumbersOnly) {
  LogCapture::Get().Clear();
  struct Case {
    const char* body;
    const char* timestamp;
    const char* log;
  } cases[] = {
      {"{\"timestamp\":1608000000}", "1608000000", nullptr},
      {"{\"timestamp\":-5}", "-5", nullptr},
      {"{\"timestamp\":1608000000.0}", "1608000000", nullptr},
      {"{\"timestamp\":9223372036854775807}", "9223372036854775807", nullptr},
      {"{\"timestamp\":\"1608000000\"}", "", "Lose Timestamp Field"},
      {"{\"timestamp\":1.5}", "", "Lose Timestamp Field"},
      {"{\"timestamp\":1e30}", "", "Lose Timestamp Field"},
      {"{\"timestamp\":18446744073709551615}", "", "Lose Timestamp Field"},
      {"{\"time\":1}", "", "Lose Timestamp Field"},
      {"[1608000000]", "", "Lose Timestamp Field"},
      {"1608000000", "", "Lose Timestamp Field"},
      {"not json", "", "Invalid Json"},
      {"", "", "Invalid Json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    LogCapture::Get().Clear();
    EXPECT_EQ(CDNSUtils::GetDomainTimeStamp(c.body).str(), c.timestamp);
    // Cases with a null log only check the returned value.
    if (c.log) {
      EXPECT_TRUE(LogCapture::Get().Contains(std::string("CDNSUtils::GetDomainTimeStamp ") + c.log));
    }
  }
}

using DnsUtilsTest = NetworkTest;

TEST_F(DnsUtilsTest, SignedUrlNamesServiceAccountHostTimeAndSignature) {
  // The time is taken before the call so that the range checked below brackets the moment the URL
  // was built.
  const long long before = static_cast<long long>(time(nullptr));
  const std::string url = CDNSUtils::BuildHttpDNSUrl("api.platform.test").str();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      url, m,
      std::regex(R"(http://127\.0\.0\.4:\d+/100000/sign_d\?host=api\.platform\.test&t=(\d+)&s=([0-9a-f]{32}))")))
      << url;
  const long long t = std::stoll(m[1].str());
  // t is the build time plus 3600 seconds, so it must lie between before+3600 and now+3600.
  EXPECT_GE(t, before + 3600);
  EXPECT_LE(t, static_cast<long long>(time(nullptr)) + 3600);
  // The signature is the MD5 hex of the host, the secret and t joined by "-", as in
  // "api.platform.test-<secret>-<t>".
  EXPECT_EQ(m[2].str(), PlatformServer::Md5HexOf("api.platform.test-" +
                                                  std::string(standins::kTestSecret) + "-" +
                                                  m[1].str()));
}

TEST_F(DnsUtilsTest, NoSecretMeansNoRequest) {
  Deployment deployment = standins::DeploymentFor(server_);
  deployment.httpdns_secret = StringA();
  SetDeployment(deployment);
  EXPECT_TRUE(CDNSUtils::BuildHttpDNSUrl("api.platform.test").IsEmpty());
  EXPECT_TRUE(CDNSUtils::GetHttpDNS("api.platform.test").IsEmpty());
  EXPECT_EQ(server_.Requests().size(), 0u);
}

TEST_F(DnsUtilsTest, ResolvesTheFirstAddressTheServiceAccepts) {
  server_.SetDnsAnswer("api.platform.test", {"127.0.0.3", "127.0.0.2"});
  EXPECT_EQ(CDNSUtils::GetHttpDNS("api.platform.test").str(), "127.0.0.3");
  // A host the service knows nothing of: "ips" is empty, nothing is logged.
  LogCapture::Get().Clear();
  EXPECT_TRUE(CDNSUtils::GetHttpDNS("unknown.platform.test").IsEmpty());
  EXPECT_FALSE(LogCapture::Get().Contains("CDNSUtils::GetHttpDNS"));
}

TEST_F(DnsUtilsTest, AnswersOutsideTheUsableRangesAreRefused) {
  struct Case {
    const char* address;
    bool allow_local;
    const char* expected;
  } cases[] = {
      {"169.254.169.254", true, ""},
      {"0.0.0.0", true, ""},
      {"224.0.0.1", true, ""},
      {"255.255.255.255", true, ""},
      {"127.0.0.3", false, ""},
      {"192.168.1.10", false, ""},
      {"127.0.0.3", true, "127.0.0.3"},
      {"10.01.2.03", true, "10.1.2.3"},
      {"8.8.8.8", false, "8.8.8.8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + (c.allow_local ? " local allowed" : ""));
    // Each case installs a fresh deployment, so allow_local from one case does not carry into the
    // next.
    Deployment deployment = standins::DeploymentFor(server_);
    deployment.httpdns_allow_local = c.allow_local;
    SetDeployment(deployment);
    server_.SetDnsAnswer("api.platform.test", {c.address});
    LogCapture::Get().Clear();
    EXPECT_EQ(CDNSUtils::GetHttpDNS("api.platform.test").str(), c.expected);
    // The refusal is logged exactly when no address is returned.
    EXPECT_EQ(LogCapture::Get().Contains("CDNSUtils::GetHttpDNS Refused Address: "),
              *c.expected == '\0');
  }
}

TEST_F(DnsUtilsTest, AWrongSecretIsRefusedByTheService) {
  Deployment deployment = standins::DeploymentFor(server_);
  deployment.httpdns_secret = "ffffffffffffffffffffffffffffffff";
  SetDeployment(deployment);
  server_.SetDnsAnswer("api.platform.test", {"127.0.0.3"});
  EXPECT_TRUE(CDNSUtils::GetHttpDNS("api.platform.test").IsEmpty());
  EXPECT_TRUE(LogCapture::Get().Contains("CDNSUtils::GetHttpDNS Lose Node ips: "));
}

TEST_F(DnsUtilsTest, MalformedResolverAnswersGiveNoAddress) {
  struct Case {
    const char* name;
    Reply reply;
    const char* log;
  } cases[] = {
      {"not JSON", Reply::Json("<html>"), "Invalid Json: <html>"},
      {"ips a string", Reply::Json("{\"ips\":\"1.2.3.4\"}"), "Lose Node ips: "},
      {"ips missing", Reply::Json("{\"host\":\"x\"}"), "Lose Node ips: "},
      {"root an array", Reply::Json("[\"1.2.3.4\"]"), "Lose Node ips: "},
      {"address a number", Reply::Json("{\"ips\":[12345]}"), "Invalid Address"},
      {"address a host name", Reply::Json("{\"ips\":[\"evil.example\"]}"), "Invalid Address"},
      {"deep nesting", Reply::Json(std::string(100000, '[')), "Invalid Json"},
      {"empty body", Reply::Json(""), nullptr},
      {"gigantic body", Reply::WithFault(Fault::kHuge, 0, 32u << 20), "Invalid Json"},
  };
  // A very deep nesting and a 32 MiB body (32u << 20) must both end in "Invalid Json" and no
  // address. An empty body only has to give no address.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture::Get().Clear();
    // The handler captures c by reference. It is replaced in the next iteration, and GetHttpDNS
    // finishes within this one.
    server_.Handle("/100000/sign_d", [&c](const RequestRecord&) { return c.reply; });
    EXPECT_TRUE(CDNSUtils::GetHttpDNS("api.platform.test").IsEmpty());
    if (c.log) {
      EXPECT_TRUE(LogCapture::Get().Contains(c.log));
    }
  }
}

TEST_F(DnsUtilsTest, TheSigningSecretNeverReachesTheLog) {
  server_.Handle("/100000/sign_d", [](const RequestRecord&) {
    return Reply::Json("{\"ips\":\"bad\"}");
  });
  // A bad DNS answer and a request to the down host make both utilities write log lines while the
  // secret is in use for signing.
  CDNSUtils::GetHttpDNS("api.platform.test");
  CHttpRequestUtils::RequestGet(Https(standins::kDownHost, "/"));
  // This makes sure the loop below does not pass just because the log is empty.
  ASSERT_FALSE(LogCapture::Get().Lines().empty());
  for (const std::string& line : LogCapture::Get().Lines())
    EXPECT_EQ(line.find(standins::kTestSecret), std::string::npos) << line;
}

TEST_F(DnsUtilsTest, HealthNeedsTheTokenOfTheBodysTimeStamp) {
  using Token = PlatformServer::HealthToken;
  struct Case {
    Token token;
    const char* header;
    bool healthy;
  } cases[] = {
      {Token::kCorrect, "healthcheck", true},
      {Token::kCorrect, "HealthCheck", true},
      {Token::kWrong, "healthcheck", false},
      {Token::kUpperCase, "healthcheck", false},
      {Token::kMissing, "healthcheck", false},
  };
  const std::string domain = standins::HttpsHost(server_, standins::kApiHost);
  // The header name is matched without regard to case, but the token value must match exactly: an
  // upper-case token is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    server_.SetHealth(c.token, c.header);
    EXPECT_EQ(CDNSUtils::CheckDomainHealth(domain), c.healthy);
  }
  const auto requests = server_.Requests();
  ASSERT_FALSE(requests.empty());
  // The check request ends in a numeric path segment.
  EXPECT_TRUE(std::regex_match(requests[0].target, std::regex(R"(/domain/health/check/\d+)")));
}

TEST_F(DnsUtilsTest, HealthRefusesAnswersWithoutAUsableTimeStamp) {
  const char* bodies[] = {"{\"timestamp\":\"1608000000\"}", "{}", "garbage", ""};
  const std::string domain = standins::HttpsHost(server_, standins::kApiHost);
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    // Each reply carries the correct token for 1608000000, so every refusal shows that the token
    // is checked against a timestamp read from the body, not accepted on its own.
    server_.Handle("/domain/health/check/", [body](const RequestRecord&) {
      Reply r = Reply::Json(body);
      r.headers.emplace_back("healthcheck", PlatformServer::HealthTokenFor("1608000000"));
      return r;
    });
    EXPECT_FALSE(CDNSUtils::CheckDomainHealth(domain));
  }
}

TEST_F(DnsUtilsTest, UnreachableDomainsAreUnhealthy) {
  EXPECT_FALSE(CDNSUtils::CheckDomainHealth(standins::HttpsHost(server_, standins::kDownHost)));
  // A name under ".invalid" never resolves, so this covers a lookup failure as well as an
  // unreachable server.
  EXPECT_FALSE(CDNSUtils::CheckDomainHealth("no-such-host.invalid"));
}

TEST_F(DnsUtilsTest, ApiDomainsStopAtTheFirstFailure) {
  server_.Handle("/domain/health/check/", [this](const RequestRecord& r) {
    // Hosts starting with "common." get a body with no timestamp, so their check fails.
    if (r.headers.at("host").rfind("common.", 0) == 0) return Reply::Json("{}");
    const std::string ts = "1608000000";
    Reply reply = Reply::Json("{\"timestamp\":" + ts + "}");
    reply.headers.emplace_back("healthcheck", PlatformServer::HealthTokenFor(ts));
    return reply;
  });
  EXPECT_FALSE(CDNSUtils::CheckApiDomains(false));
  std::vector<std::string> hosts;
  for (const auto& r : server_.Requests()) hosts.push_back(r.headers.at("host"));
  // Hosts are checked in deployment order and checking stops at the failing common host, so store
  // and product are never requested.
  ASSERT_EQ(hosts.size(), 3u);
  EXPECT_EQ(hosts[0], standins::HttpsHost(server_, "api.platform.test"));
  EXPECT_EQ(hosts[1], standins::HttpsHost(server_, "user.platform.test"));
  EXPECT_EQ(hosts[2], standins::HttpsHost(server_, "common.platform.test"));
}

TEST_F(DnsUtilsTest, ApiDomainListIsFixedByTheFirstCall) {
  // The first call picks the test hosts. The later call with false still checks ".test." names,
  // giving ten requests in total, five per call.
  EXPECT_TRUE(CDNSUtils::CheckApiDomains(true));
  EXPECT_TRUE(CDNSUtils::CheckApiDomains(false));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 10u);
  for (const auto& r : requests)
    EXPECT_NE(r.headers.at("host").find(".test.platform.test"), std::string::npos);
}

TEST_F(DnsUtilsTest, NoConfiguredApiHostIsNotHealthy) {
  // A default Deployment has no api hosts, and an empty list counts as unhealthy.
  SetDeployment(Deployment());
  EXPECT_FALSE(CDNSUtils::CheckApiDomains(false));
}

}  // namespace
}  // namespace jrn::test
