// CHttpRequestUtils against the stand-in: retries, the HttpDNS fallback,
// TLS checks, the header map and hostile answers.
#include "Common/Utils/HttpRequestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "Common/Utils/HttpRequest.h"
#include "base/log_escape.h"
#include "tests/network/network_fixture.h"

namespace jrn::test {
namespace {

using standins::Fault;
using standins::Reply;
using standins::RequestRecord;

// The request path that the test server answers with kChannelBody unless a test installs its own
// handler, so several tests use it as the known good route.
constexpr char kChannelPath[] = "/api/getChannelConfig?channel=c&ver=1";
// The exact body the client must hand back for kChannelPath, compared byte for byte against
// RequestGet's result and the log line.
constexpr char kChannelBody[] = "{\"status_code\":1000,\"data\":{\"is_checking\":0}}";

using HttpRequestUtilsTest = NetworkTest;

// A completed transfer takes one request, returns the body unchanged and logs it after the
// "CHttpRequestUtils Get: " prefix.
TEST_F(HttpRequestUtilsTest, ReturnsTheBodyOfASuccessfulTransfer) {
  EXPECT_EQ(CHttpRequestUtils::RequestGet(Https(standins::kApiHost, kChannelPath)).str(),
            kChannelBody);
  EXPECT_EQ(server_.CountRequests("/api/getChannelConfig"), 1u);
  EXPECT_TRUE(LogCapture::Get().Contains(std::string("CHttpRequestUtils Get: ") + kChannelBody));
}

// A 404 still counts as a completed transfer, so its body comes back and the count stays at 1.
// Retries follow transport failures, not HTTP status codes.
TEST_F(HttpRequestUtilsTest, ReturnsTheBodyOfAnErrorStatusWithoutRetrying) {
  server_.Handle("/missing", [](const RequestRecord&) {
    return Reply::Json("{\"error\":1}", 404);
  });
  EXPECT_EQ(CHttpRequestUtils::RequestGet(Https(standins::kApiHost, "/missing")).str(),
            "{\"error\":1}");
  EXPECT_EQ(server_.CountRequests("/missing"), 1u);
}

// A hostile answer is logged as it came, but it can neither forge log
// lines nor fill the log: one bounded line per statement.
TEST_F(HttpRequestUtilsTest, AHostileAnswerStaysOneBoundedLogLinePerStatement) {
  // The carriage return and line feed followed by a timestamped header would start a fake log line
  // if the logger wrote the answer's raw bytes.
  const std::string forged = "{}\r\n[2026/01/01 00:00:00:000] [1] [ERROR] (x.cc:1): forged\n";
  // 4u << 20 is 4,194,304 bytes of padding, far more than one log line may hold, so the logged
  // copy must be cut.
  const std::string huge = forged + std::string(4u << 20, 'x');
  server_.Handle("/hostile", [huge](const RequestRecord&) { return Reply::Json(huge); });
  CHttpRequestUtils::RequestGet(Https(standins::kApiHost, "/hostile"));
  size_t total = 0;
  bool seen = false;
  for (const std::string& line : LogCapture::Get().Lines()) {
    // Each captured entry holds exactly one newline, and the next check puts it at the end.
    // Embedded line breaks must have been escaped rather than passed through.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line.substr(0, 200);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\r'), std::string::npos);
    // A line may exceed the log limit by at most 64 bytes of slack.
    EXPECT_LE(line.size(), base::kMaxLogLineBytes + 64);
    // rfind with position 0 tests for a prefix, so this fails only if some line begins with the
    // forged header.
    EXPECT_NE(line.rfind("[2026/01/01 00:00:00:000]", 0), 0u);  // no forged line
    // The escaped form shows the carriage return and line feed as backslash sequences, which is
    // how the answer must appear inside the real log line.
    if (line.find("CHttpRequestUtils Get: {}\\r\\n[2026/01/01") != std::string::npos) {
      seen = true;
      // The cut line must end by reporting how many bytes were dropped.
      EXPECT_NE(line.find(" bytes cut]\n"), std::string::npos);
    }
    total += line.size();
  }
  EXPECT_TRUE(seen);
  // The whole capture stays under 256 KiB, so the 4 MiB answer was never logged in full, not even
  // split across lines.
  EXPECT_LT(total, 256u * 1024);  // not the 4 MiB answer
}

// kDownHost cannot be connected to directly, so the client asks HttpDNS. The resolver returns two
// addresses, and the retry must use the first one.
TEST_F(HttpRequestUtilsTest, CouldNotConnectReachesTheHttpDnsAddressUnderTheOriginalName) {
  server_.SetDnsAnswer(standins::kDownHost, {standins::kAltAddress, standins::kApiAddress});
  const std::string url = Https(standins::kDownHost, kChannelPath);

  EXPECT_EQ(CHttpRequestUtils::RequestGet(url).str(), kChannelBody);

  // The fallback is logged exactly once because the retry through the first address succeeds.
  EXPECT_EQ(LogCapture::Get().Count("CHttpRequestUtils::RequestGet Use HttpDNS URL: " + url), 1u);
  const auto requests = server_.Requests();
  // Exactly two requests reach the server: the resolver query and the retry. The direct attempt to
  // kDownHost never arrives.
  ASSERT_EQ(requests.size(), 2u);
  // The resolver was asked for the name alone, with a valid signature.
  EXPECT_EQ(requests[0].path, std::string("/") + standins::kTestAccount + "/sign_d");
  EXPECT_EQ(requests[0].params.at("host"), standins::kDownHost);
  // The retry went to the first address over TLS, which verified the name.
  EXPECT_EQ(requests[1].local_address, standins::kAltAddress);
  EXPECT_TRUE(requests[1].tls);
  // The Host header carries the original name as Https() writes it, not the address, so the
  // certificate and routing match kDownHost.
  EXPECT_EQ(requests[1].headers.at("host"), standins::HttpsHost(server_, standins::kDownHost));
}

// No DNS answer is set, so every attempt falls back and fails. That gives three log lines and
// three resolver queries, and the result is empty.
TEST_F(HttpRequestUtilsTest, CouldNotConnectWithoutAnAddressTriesThreeTimes) {
  const std::string url = Https(standins::kDownHost, kChannelPath);
  EXPECT_TRUE(CHttpRequestUtils::RequestGet(url).IsEmpty());
  EXPECT_EQ(LogCapture::Get().Count("CHttpRequestUtils::RequestGet Use HttpDNS URL: " + url), 3u);
  EXPECT_EQ(server_.CountRequests("/100000/sign_d"), 3u);
}

// The only resolver address is kRefusedAddress on the server's HTTP port, so each resolver query
// itself fails to connect.
TEST_F(HttpRequestUtilsTest, AnUnreachableResolverDoesNotRecurse) {
  Deployment deployment = standins::DeploymentFor(server_);
  deployment.httpdns_addresses = {std::string(standins::kRefusedAddress) + ":" +
                                  std::to_string(server_.http_port())};
  SetDeployment(deployment);

  EXPECT_TRUE(CHttpRequestUtils::RequestGet(Https(standins::kDownHost, "/")).IsEmpty());
  // Three outer attempts, each asking the resolver once; the resolver's own
  // three attempts at an address never ask it again.
  EXPECT_EQ(LogCapture::Get().Count("Use HttpDNS URL: https://down.platform.test"), 3u);
  // 9 is 3 outer attempts times 3 attempts at the resolver's URL. Each of those inner attempts
  // fails without starting a further lookup.
  EXPECT_EQ(LogCapture::Get().Count("Use HttpDNS URL: http://127.0.0.8"), 9u);
}

// A .invalid name never resolves. That is a different failure from a refused connection: it is
// logged once, with no retry and no HttpDNS lookup.
TEST_F(HttpRequestUtilsTest, CouldNotResolveStopsAtOnce) {
  const std::string url = "https://no-such-host.invalid/api";
  EXPECT_TRUE(CHttpRequestUtils::RequestGet(url).IsEmpty());
  EXPECT_EQ(LogCapture::Get().Count("CHttpRequestUtils Get NetWork Error URL: " + url), 1u);
  EXPECT_EQ(LogCapture::Get().Count("Use HttpDNS URL"), 0u);
}

// Post-increment means only the first request sees 0 and is held for 3600. The client must give up
// on it and retry.
TEST_F(HttpRequestUtilsTest, ATimedOutTransferIsRetriedAndTheLastBodyWins) {
  std::atomic<int> calls{0};
  server_.Handle("/slow", [&calls](const RequestRecord&) {
    // The second and later requests answer at once, so the retry's body is what RequestGet
    // returns.
    if (calls++ == 0) return Reply::WithFault(Fault::kDelay, 3600);
    return Reply::Json("{\"second\":true}");
  });
  EXPECT_EQ(CHttpRequestUtils::RequestGet(Https(standins::kApiHost, "/slow")).str(),
            "{\"second\":true}");
  // Exactly two calls: one timed-out transfer and one successful retry, with no further attempts
  // after success.
  EXPECT_EQ(calls.load(), 2);
}

// Each case lets the TCP connection reach the server but makes the TLS check fail. No HTTP request
// may then be recorded, and the result is empty.
TEST_F(HttpRequestUtilsTest, CertificatesAreVerifiedWithTheirHostNames) {
  struct Case {
    const char* name;
    bool trust_stand_in;
    const char* host;
  } cases[] = {
      {"name outside the certificate", true, "wrong.example.test"},
      {"stand-in CA not trusted", false, standins::kApiHost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Deployment deployment = standins::DeploymentFor(server_);
    // The host is routed to the server's address, so the connection itself succeeds and only the
    // certificate check can stop it.
    deployment.host_addresses[c.host] = standins::kApiAddress;
    // Clearing the CA file set by DeploymentFor leaves nothing to verify the server's certificate
    // against.
    if (!c.trust_stand_in) deployment.ca_file = StringA();
    SetDeployment(deployment);
    // Requests are cleared per case so the zero count below covers only this case.
    server_.ClearRequests();
    EXPECT_TRUE(CHttpRequestUtils::RequestGet(Https(c.host, "/api/getChannelConfig")).IsEmpty());
    EXPECT_EQ(server_.CountRequests("/api/getChannelConfig"), 0u);
  }
}

// Each case lists the most bytes RequestGet may return and how many requests the server must see.
// Every case expects the three attempts used for a failed transfer.
TEST_F(HttpRequestUtilsTest, HostileAnswersEndEmptyOrBounded) {
  struct Case {
    const char* name;
    Reply reply;
    size_t max_size;
    int attempts;
  } cases[] = {
      {"closed before answering", Reply::WithFault(Fault::kCloseBeforeReply), 0, 3},
      {"closed mid-body", [] {
         // A 2000-byte body is cut off partway, so at most 1000 bytes may come back.
         Reply r = Reply::Json(std::string(2000, 'a'));
         r.fault = Fault::kCloseMidBody;
         return r;
       }(), 1000, 3},
      {"gigantic body", Reply::WithFault(Fault::kHuge, 0, 64u << 20), net::kMaxResponseBytes, 3},
      {"slow drip", [] {
         Reply r = Reply::Json("{\"status_code\":1000,\"data\":{}}");
         r.fault = Fault::kDrip;
         // The 400 delay applies to the dripped reply. The case allows no more than 12 bytes of
         // its body to be returned.
         r.delay_ms = 400;
         return r;
       }(), 12, 3},
  };
  // Each case waits out its own time-outs: all at once, one path each.
  std::vector<std::future<size_t>> lengths;
  // Every case gets its own "/hostile/i/" path, so the per-path request counts stay separate while
  // all cases run at once.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string path = "/hostile/" + std::to_string(i) + "/";
    // The reply is copied into the handler, so the server never reads the cases array from its own
    // threads.
    server_.Handle(path, [reply = cases[i].reply](const RequestRecord&) { return reply; });
    // std::launch::async forces a separate thread per case, so their time-outs overlap instead of
    // adding up.
    lengths.push_back(std::async(std::launch::async, [this, path] {
      return static_cast<size_t>(
          CHttpRequestUtils::RequestGet(Https(standins::kApiHost, path)).GetLength());
    }));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // get() blocks until that case's request finishes.
    EXPECT_LE(lengths[i].get(), cases[i].max_size);
    EXPECT_EQ(server_.CountRequests("/hostile/" + std::to_string(i) + "/"),
              static_cast<size_t>(cases[i].attempts));
  }
}

// Header names are lower-cased, the first of two duplicates wins, and its value is trimmed.
// Whatever the map held before the call is discarded.
TEST_F(HttpRequestUtilsTest, HeaderMapLowerCasesNamesAndKeepsTheFirstValue) {
  server_.Handle("/headers", [](const RequestRecord&) {
    Reply r = Reply::Json("{}");
    r.headers.emplace_back("X-Token", "  first value  ");
    r.headers.emplace_back("x-token", "second");
    r.headers.emplace_back("HealthCheck", "abc");
    return r;
  });
  long status = 0;
  CHttpRequestUtils::HeaderMap headers;
  // The "stale" key is seeded first to prove the call clears the map before filling it.
  headers[StringA("stale")] = StringA("x");
  const StringA body = CHttpRequestUtils::RequestGetWithHeaders(
      Https(standins::kApiHost, "/headers"), status, headers);
  EXPECT_EQ(body.str(), "{}");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(headers.count(StringA("stale")), 0u);
  EXPECT_EQ(headers[StringA("x-token")].str(), "first value");
  EXPECT_EQ(headers[StringA("healthcheck")].str(), "abc");
  // The status line also becomes a key of its own.
  EXPECT_EQ(headers.count(StringA("HTTP/1.1 200 OK")), 1u);
}

TEST_F(HttpRequestUtilsTest, RequestWithHeadersRetriesFailuresThreeTimes) {
  // status starts at -1, so reading 0 afterwards shows the failed call wrote it.
  long status = -1;
  CHttpRequestUtils::HeaderMap headers;
  server_.Handle("/gone", [](const RequestRecord&) {
    return Reply::WithFault(Fault::kCloseBeforeReply);
  });
  EXPECT_TRUE(CHttpRequestUtils::RequestGetWithHeaders(Https(standins::kApiHost, "/gone"),
                                                       status, headers)
                  .IsEmpty());
  EXPECT_EQ(status, 0);
  // A connection closed before any answer is a transfer failure, so RequestGetWithHeaders tries
  // three times, as RequestGet does.
  EXPECT_EQ(server_.CountRequests("/gone"), 3u);
}

// The host is the text between "://" and the next "/", port included. Without a slash after the
// host, or without a scheme, the result is empty.
TEST(HttpRequestUtilsHostTest, HostIsTheTextBetweenSchemeAndFirstSlash) {
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {
      {"https://api.example.com/path?q=1", "api.example.com"},
      {"http://host:8080/x", "host:8080"},
      {"https://no-path.example.com", ""},
      {"no-scheme/path", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CHttpRequestUtils::HostOfUrl(c.url).str(), c.host) << c.url;
}

}  // namespace
}  // namespace jrn::test
