// The stand-in itself: what other areas' tests rely on it to answer.
#include "standins/platform_server/platform_server.h"

#include <gtest/gtest.h>

#include <ctime>

#include "tests/network/network_fixture.h"
#include "tests/support/temp_dir.h"

namespace jrn::test {
namespace {

using standins::PlatformServer;
using standins::Reply;

using PlatformServerTest = NetworkTest;

long StatusOf(const std::string& url, StringA* body = nullptr) {
  long status = 0;
  CHttpRequestUtils::HeaderMap headers;
  StringA text = CHttpRequestUtils::RequestGetWithHeaders(url, status, headers);
  if (body) *body = text;
  return status;
}

TEST_F(PlatformServerTest, SignDChecksAccountSignatureAndTime) {
  server_.SetDnsAnswer("h.test", {"127.0.0.3"});
  const long long now = static_cast<long long>(time(nullptr));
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
  const auto request = server_.Requests().back();
  EXPECT_EQ(request.params.at("product"), "测 x");
  EXPECT_EQ(request.params.at("type"), "2");
}

TEST_F(PlatformServerTest, StaticFilesStayInsideTheirFolder) {
  TempDir web;
  web.Write("site/index.html", "<h1>client</h1>");
  web.Write("secret.txt", "no");
  standins::PlatformServerOptions options = standins::StandardServerOptions();
  options.static_dir = web.path() + "/site";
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

}  // namespace
}  // namespace jrn::test
