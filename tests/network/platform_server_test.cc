// The stand-in itself: what other areas' tests rely on it to answer.
#include "standins/platform_server/platform_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "tests/network/network_fixture.h"
#include "tests/support/temp_dir.h"

namespace jrn::test {
namespace {

using standins::PlatformServer;
using standins::Reply;

using PlatformServerTest = NetworkTest;

// Returns the HTTP status, which is 0 when no answer arrived, and copies the body out when a
// pointer is given.
long StatusOf(const std::string& url, StringA* body = nullptr) {
  long status = 0;
  CHttpRequestUtils::HeaderMap headers;
  StringA text = CHttpRequestUtils::RequestGetWithHeaders(url, status, headers);
  if (body) *body = text;
  return status;
}

// The signature is the MD5 hex of "host-secret-t", and t must lie in the near future. An unknown
// account gives 404, while a bad signature, an expired t or a t a day ahead gives 403.
TEST_F(PlatformServerTest, SignDChecksAccountSignatureAndTime) {
  server_.SetDnsAnswer("h.test", {"127.0.0.3"});
  const long long now = static_cast<long long>(time(nullptr));
  // Builds a plain-HTTP sign_d URL to the resolver address for h.test, signed with the given
  // account's time and secret.
  auto url = [&](const std::string& account, long long t, const std::string& secret) {
    const std::string ts = std::to_string(t);
    return Http(standins::kDnsAddress, "/" + account + "/sign_d?host=h.test&t=" + ts +
                                           "&s=" + PlatformServer::Md5HexOf("h.test-" + secret + "-" + ts));
  };
  struct Case {
    const char* name;
    std::string url;
    long status;
  } cases[] = {
      {"valid", url(standins::kTestAccount, now + 3600, standins::kTestSecret), 200},
      {"other account", url("999999", now + 3600, standins::kTestSecret), 404},
      {"wrong secret", url(standins::kTestAccount, now + 3600, "x"), 403},
      {"expired", url(standins::kTestAccount, now - 10, standins::kTestSecret), 403},
      {"too far ahead", url(standins::kTestAccount, now + 86400, standins::kTestSecret), 403},
  };
  for (const Case& c : cases) {
    StringA body;
    EXPECT_EQ(StatusOf(c.url, &body), c.status) << c.name;
    if (c.status == 200) {
      EXPECT_EQ(body.str(),
                "{\"host\":\"h.test\",\"ips\":[\"127.0.0.3\"],\"ttl\":60,\"origin_ttl\":60}");
    }
  }
}

// Until SetUpdateReply, the update route answers with null data. The scripted answer is checked
// together with the recorded query.
TEST_F(PlatformServerTest, UpdateServiceAnswersAsScriptedAndRecordsTheQuery) {
  EXPECT_EQ(CHttpRequestUtils::RequestGet(
                Https(standins::kApiHost, "/kemo-common-cloud/anon/autoBuild/get?channel=nbtest"))
                .str(),
            "{\"code\":0,\"data\":null}");
  server_.SetUpdateReply(Reply::UpdateAnswer("1.0.0.1500", "https://dl.test/p.zip", "abc"));
  EXPECT_EQ(CHttpRequestUtils::RequestGet(
                Https(standins::kApiHost,
                      "/kemo-common-cloud/anon/autoBuild/get?channel=c&product=%E6%B5%8B%20x&ver=1.0.0.1419&type=2"))
                .str(),
            "{\"code\":0,\"data\":{\"version\":\"1.0.0.1500\",\"blockurl\":[{\"url\":"
            "\"https://dl.test/p.zip\",\"md5\":\"abc\"}]}}");
  // back() is the most recent request, the scripted one.
  const auto request = server_.Requests().back();
  // Query values are recorded percent-decoded, so %20 becomes a space.
  EXPECT_EQ(request.params.at("product"), "测 x");
  EXPECT_EQ(request.params.at("type"), "2");
}

// Only site/ is served, and secret.txt sits one level above it. Both a literal and a
// percent-encoded ".." must fail to reach it.
TEST_F(PlatformServerTest, StaticFilesStayInsideTheirFolder) {
  TempDir web;
  web.Write("site/index.html", "<h1>client</h1>");
  web.Write("secret.txt", "no");
  standins::PlatformServerOptions options = standins::StandardServerOptions();
  options.static_dir = web.path() + "/site";
  // Options apply only at Start, so the server is restarted and the deployment pointed at it
  // again.
  server_.Stop();
  ASSERT_TRUE(server_.Start(options));
  SetDeployment(standins::DeploymentFor(server_));

  StringA body;
  EXPECT_EQ(StatusOf(Https(standins::kApiHost, "/"), &body), 200);
  EXPECT_EQ(body.str(), "<h1>client</h1>");
  EXPECT_EQ(StatusOf(Https(standins::kApiHost, "/../secret.txt")), 404);
  EXPECT_EQ(StatusOf(Https(standins::kApiHost, "/%2e%2e/secret.txt")), 404);
  EXPECT_EQ(StatusOf(Https(standins::kApiHost, "/missing.html")), 404);
}

// Polls every 5 ms for up to 10 seconds and returns false on time-out, so a waiting test fails
// instead of hanging.
bool WaitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A held request gets its usual answer once released; a client that gives
// up ends its hold; requests not picked are not held.
TEST_F(PlatformServerTest, HeldRequestsWaitForTheirReleaseOrTheirClientsEnd) {
  // Only getChannelConfig is held, so the update request just below must answer at once.
  server_.HoldRequests(
      [](const standins::RequestRecord& r) { return r.path == "/api/getChannelConfig"; });
  EXPECT_EQ(CHttpRequestUtils::RequestGet(
                Https(standins::kApiHost, "/kemo-common-cloud/anon/autoBuild/get")).str(),
            "{\"code\":0,\"data\":null}");
  auto answer = std::async(std::launch::async, [&] {
    return CHttpRequestUtils::RequestGet(Https(standins::kApiHost, "/api/getChannelConfig")).str();
  });
  // The request must be held before it is released, or the release would have nothing to act on.
  ASSERT_TRUE(WaitUntil([&] { return server_.HeldCount() == 1; }));
  // A zero wait shows the answer has not arrived while the request is held.
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  server_.ReleaseHeld();
  EXPECT_EQ(answer.get(), "{\"status_code\":1000,\"data\":{\"is_checking\":0}}");
  EXPECT_EQ(server_.HeldCount(), 0u);

  // A client that gives up is no longer held.
  server_.HoldRequests([](const standins::RequestRecord&) { return true; });
  // A raw socket lets the test close the connection itself while the request is held.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(server_.http_port()));
  inet_pton(AF_INET, standins::kApiAddress, &address.sin_addr);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const std::string head = "GET /api/getChannelConfig HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(send(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ASSERT_TRUE(WaitUntil([&] { return server_.HeldCount() == 1; }));
  close(fd);
  // Closing the socket must end the hold without any release call.
  EXPECT_TRUE(WaitUntil([&] { return server_.HeldCount() == 0; }));
}

}  // namespace
}  // namespace jrn::test
