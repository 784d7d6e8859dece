// WinHttpRequest: URL parsing and real requests against the stand-in.
#include "Common/Utils/WinHttpRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "base/string_conversions.h"
#include "platform/http/http_transfer.h"
#include "tests/network/network_fixture.h"
#include "tests/support/temp_dir.h"

namespace jrn::test {
namespace {

using standins::Fault;
using standins::Reply;
using standins::RequestRecord;

// Turns the UTF-8 URLs that the fixture's Http and Https helpers build into the wide strings that
// WinHttpRequest takes.
base::StringW W(const std::string& text) { return base::Utf8ToWide(text); }

// Each case gives the expected parse result; the fields after ok are read only when parsing
// succeeds.
TEST(WinHttpRequestUrlTest, ParsesSchemeHostPortAndPath) {
  struct Case {
    const char16_t* url;
    bool ok;
    bool secure;
    const char16_t* host;
    uint16_t port;
    // A port of 0 means the URL named none; the path keeps the query and may be empty when nothing
    // follows the host.
    const char16_t* path;
  } cases[] = {
      {u"http://host:8080/a?b=c", true, false, u"host", 8080, u"/a?b=c"},
      {u"https://host/index.html", true, true, u"host", 0, u"/index.html"},
      {u"http://host", true, false, u"host", 0, u""},
      {u"https://host/q?time=12:30", true, true, u"host", 0, u"/q?time=12:30"},
      {u"HTTP://host/", false, false, u"", 0, u""},
      {u"ftp://host/", false, false, u"", 0, u""},
      {u"host/path", false, false, u"", 0, u""},
      {u"http://host:99999/", false, false, u"", 0, u""},
      {u"http:///path", false, false, u"", 0, u""},
  };
  // The cases cover an upper-case scheme, an unknown scheme, no scheme, a port above 65535 and an
  // empty host, all refused, and a colon inside the query, which must not be taken as a port.
  for (const Case& c : cases) {
    SCOPED_TRACE(base::WideToUtf8(c.url).str());
    WinHttpRequest request;
    request.SetUrl(c.url);
    ASSERT_EQ(request.ParseUrl(), c.ok);
    // A refused URL leaves nothing defined to compare, so the accessor checks are skipped.
    if (!c.ok) continue;
    EXPECT_EQ(request.secure(), c.secure);
    EXPECT_EQ(request.host(), base::StringW(c.host));
    EXPECT_EQ(request.port(), c.port);
    EXPECT_EQ(request.path(), base::StringW(c.path));
  }
}

using WinHttpRequestTest = NetworkTest;

TEST_F(WinHttpRequestTest, KeepsRawHeadersCookiesAndBody) {
  // Two Set-Cookie headers let the test see that both are kept, in order, and that only each
  // cookie's name=value part survives.
  server_.Handle("/page", [](const RequestRecord&) {
    Reply r;
    r.body = "<html>ok</html>";
    r.headers.emplace_back("Last-Modified", "Tue, 15 Dec 2020 02:40:00 GMT");
    r.headers.emplace_back("Set-Cookie", "sid=abc; Path=/; HttpOnly");
    r.headers.emplace_back("Set-Cookie", "lang=zh");
    return r;
  });
  WinHttpRequest request;
  request.SetUrl(W(Https(standins::kApiHost, "/page")));
  request.SetUserAgent(u"DovuVuziClient");
  // This cookie goes out with the request and must not show up among the cookies read back from
  // the answer.
  request.AddCookie(u"seen=1");
  ASSERT_TRUE(request.Open());
  ASSERT_TRUE(request.Send());

  EXPECT_EQ(request.GetBody(), base::StringW(u"<html>ok</html>"));
  const std::string raw = base::WideToUtf8(request.GetRawHeaders()).str();
  // rfind with position 0 only matches at the start, so this is a prefix test on the status line.
  EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(raw.find("\r\nLast-Modified: Tue, 15 Dec 2020 02:40:00 GMT\r\n"), std::string::npos);
  // The raw headers end with the blank line that closes the header block.
  EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n");
  ASSERT_EQ(request.GetCookies().size(), 2u);
  EXPECT_EQ(request.GetCookies().front(), base::StringW(u"sid=abc"));
  EXPECT_EQ(request.GetCookies().back(), base::StringW(u"lang=zh"));

  const auto sent = server_.Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].headers.at("user-agent"), "DovuVuziClient");
  EXPECT_EQ(sent[0].headers.at("cookie"), "seen=1");
  // HTTP/1.1 only: a server that speaks HTTP/2 would lower-case the names
  // the caller looks for.
  EXPECT_EQ(sent[0].alpn_offered, "http/1.1");
}

// page_requests counts hits on /page, so a redirect that was not followed shows as 0.
TEST_F(WinHttpRequestTest, RedirectsAreFollowedToTheFinalAnswer) {
  server_.Handle("/page", [](const RequestRecord&) {
    Reply r;
    r.body = "<html>ok</html>";
    r.headers.emplace_back("Last-Modified", "Tue, 15 Dec 2020 02:40:00 GMT");
    return r;
  });
  // The plain URL points at the alternate address, so the last case is an HTTPS answer redirecting
  // to plain HTTP.
  const std::string plain = Http(standins::kAltAddress, "/page");
  server_.Handle("/moved", [](const RequestRecord&) {
    Reply r;
    r.status = 302;
    r.body = "moved";
    r.headers.emplace_back("Location", "/page");
    r.headers.emplace_back("Set-Cookie", "hop=1");
    return r;
  });
  server_.Handle("/to-plain", [plain](const RequestRecord&) {
    Reply r;
    r.status = 302;
    r.headers.emplace_back("Location", plain);
    return r;
  });
  struct Case {
    const char* name;
    std::string url;
    bool ok;
    size_t page_requests;
  } cases[] = {
      {"same site", Https(standins::kApiHost, "/moved"), true, 1},
      {"plain to plain", Http(standins::kAltAddress, "/moved"), true, 1},
      {"https never goes down to http", Https(standins::kApiHost, "/to-plain"), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests are cleared per case so CountRequests counts only this case's hops.
    server_.ClearRequests();
    WinHttpRequest request;
    request.SetUrl(W(c.url));
    ASSERT_TRUE(request.Open());
    EXPECT_EQ(request.Send(), c.ok);
    EXPECT_EQ(server_.CountRequests("/page"), c.page_requests);
    if (!c.ok) continue;
    // Body, headers and cookies of the final answer only.
    EXPECT_EQ(request.GetBody(), base::StringW(u"<html>ok</html>"));
    const std::string raw = base::WideToUtf8(request.GetRawHeaders()).str();
    EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(raw.find("\r\nLast-Modified: "), std::string::npos);
    // The hop=1 cookie came with the 302, so an empty list shows that redirect answers leave no
    // cookies behind.
    EXPECT_TRUE(request.GetCookies().empty());
  }
}

// The empty verb is the default, which the cases show to be GET.
TEST_F(WinHttpRequestTest, TheVerbIsSentAsGiven) {
  server_.Handle("/verb", [](const RequestRecord&) {
    Reply r;
    r.body = "answer";
    return r;
  });
  struct Case {
    const char16_t* verb;
    const char* body;
    const char* method;
    // Where the answer is not checked, Send's result is recorded but not asserted.
    bool answer_checked;  // false: the stand-in leaves request bodies unread
  } cases[] = {
      {u"", "", "GET", true},
      // A body does not turn the default GET into a POST.
      {u"", "a=1", "GET", false},
      {u"POST", "a=1", "POST", false},
      // A HEAD answer has no body, whatever its Content-Length says.
      {u"HEAD", "", "HEAD", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " body=" + c.body);
    server_.ClearRequests();
    WinHttpRequest request;
    request.SetUrl(W(Http(standins::kAltAddress, "/verb")));
    request.SetVerb(c.verb);
    request.SetBody(c.body);
    ASSERT_TRUE(request.Open());
    // Send's result is kept because it is asserted only for some verbs.
    const bool sent = request.Send();
    // Exactly one request must arrive whatever the verb, so no case retries or doubles up.
    ASSERT_EQ(server_.Requests().size(), 1u);
    EXPECT_EQ(server_.Requests()[0].method, c.method);
    if (std::string(c.method) == "HEAD") {
      // Send is false for HEAD because no body arrives, and an empty body counts as failure, as
      // the failures test below also checks.
      EXPECT_FALSE(sent);
      EXPECT_TRUE(request.GetBody().IsEmpty());
      // The status line is still stored even though Send reported false.
      EXPECT_EQ(base::WideToUtf8(request.GetRawHeaders()).str().rfind("HTTP/1.1 200", 0), 0u);
    } else if (c.answer_checked) {
      EXPECT_TRUE(sent);
    }
  }
}

// The request goes to the alternate address, and local_address shows which listening address took
// the connection.
TEST_F(WinHttpRequestTest, PlainHttpUsesTheGivenPort) {
  WinHttpRequest request;
  request.SetUrl(W(Http(standins::kAltAddress, "/api/getChannelConfig")));
  ASSERT_TRUE(request.Open());
  ASSERT_TRUE(request.Send());
  EXPECT_EQ(server_.Requests().at(0).local_address, standins::kAltAddress);
  EXPECT_EQ(server_.Requests().at(0).headers.at("user-agent"), "User-Agent");
}

TEST_F(WinHttpRequestTest, FailuresAndEmptyBodiesAreFalse) {
  // An empty default Reply makes an answer with no body, which Send treats as failure.
  server_.Handle("/empty", [](const RequestRecord&) { return Reply(); });
  server_.Handle("/closed", [](const RequestRecord&) {
    return Reply::WithFault(Fault::kCloseBeforeReply);
  });
  const std::string urls[] = {
      Https(standins::kApiHost, "/empty"),
      Https(standins::kApiHost, "/closed"),
      Https(standins::kDownHost, "/"),
      Https("wrong.example.test", "/"),
  };
  Deployment deployment = standins::DeploymentFor(server_);
  // Mapping the extra name to the API address means that URL reaches a live server instead of
  // failing to resolve.
  deployment.host_addresses["wrong.example.test"] = standins::kApiAddress;
  SetDeployment(deployment);
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    WinHttpRequest request;
    request.SetUrl(W(url));
    ASSERT_TRUE(request.Open());
    // Open succeeds in every case; only Send reports the failure, and the body stays empty.
    EXPECT_FALSE(request.Send());
    EXPECT_TRUE(request.GetBody().IsEmpty());
  }

  // A certificate from an authority nobody trusts is refused too.
  deployment.ca_file = StringA();
  SetDeployment(deployment);
  server_.ClearRequests();
  WinHttpRequest untrusted;
  untrusted.SetUrl(W(Https(standins::kApiHost, "/api/getChannelConfig")));
  ASSERT_TRUE(untrusted.Open());
  EXPECT_FALSE(untrusted.Send());
  // A count of 0 shows the request was stopped during the handshake, before any HTTP request
  // reached the server.
  EXPECT_EQ(server_.CountRequests("/api/getChannelConfig"), 0u);
}

TEST_F(WinHttpRequestTest, ASlowDripEndsAtTheReceiveTimeOut) {
  server_.Handle("/drip", [](const RequestRecord&) {
    Reply r;
    r.body = std::string(100, 'a');
    r.fault = Fault::kDrip;
    r.delay_ms = 1500;
    return r;
  });
  WinHttpRequest request;
  request.SetUrl(W(Https(standins::kApiHost, "/drip")));
  // The receive time-out of 1 s is shorter than the 1.5 s between dripped bytes, so the second
  // byte never arrives in time.
  request.SetTimeouts(0, 2000, 1000, 1000);
  ASSERT_TRUE(request.Open());
  const auto start = std::chrono::steady_clock::now();
  request.Send();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start).count();
  // Fewer than all 100 bytes came in, so the drip was cut off and not waited out.
  EXPECT_LT(request.GetBody().GetLength(), 100);
  // It waited for the receive time-out, and the time-outs together bound
  // the wait (connect 2 s + send 1 s + receive 1 s, with room for a loaded
  // machine), far below the 150 s the whole drip would take.
  EXPECT_GE(elapsed, 900);
  EXPECT_LE(elapsed, 4000 + 3000);
}

// A header or cookie value with a line break would add request headers of
// its own: it is refused, and the request carries only the valid ones.
TEST_F(WinHttpRequestTest, HeaderAndCookieValuesWithLineBreaksAreRefused) {
  server_.Handle("/page", [](const RequestRecord&) { return Reply::Json("{}"); });
  WinHttpRequest request;
  request.SetUrl(W(Https(standins::kApiHost, "/page")));
  for (const char16_t* bad : {u"X-A: 1\r\nX-Injected: 1", u"X-A: 1\nX-Injected: 1",
                              u"X-A: 1\rX-Injected: 1"}) {
    // The same text is also refused when it sits inside a cookie value after a valid pair.
    EXPECT_FALSE(request.AddHeader(bad));
    EXPECT_FALSE(request.AddCookie(std::u16string(u"a=1; ") + bad));
  }
  // The explicit length keeps the NUL inside the string; built from the pointer alone, the text
  // would end at the NUL and look valid.
  EXPECT_FALSE(request.AddHeader(base::StringW(std::u16string(u"X-A: 1\0X-Injected: 1", 21))));
  // Valid values added after refused ones are still accepted, so a refusal does not spoil the
  // request.
  EXPECT_TRUE(request.AddHeader(u"X-Ok: 1"));
  EXPECT_TRUE(request.AddCookie(u"seen=1"));
  ASSERT_TRUE(request.Open());
  ASSERT_TRUE(request.Send());
  const auto sent = server_.Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].headers.count("x-injected"), 0u);
  EXPECT_EQ(sent[0].headers.at("x-ok"), "1");
  EXPECT_EQ(sent[0].headers.at("cookie"), "seen=1");
  // No x-a header arrived, so a refused value is dropped whole and not cut down to its valid first
  // line.
  EXPECT_EQ(sent[0].headers.count("x-a"), 0u);

  // The transfer below refuses such lines too, whoever builds them.
  platform::HttpTransfer transfer;
  platform::HttpTransferOptions options;
  options.url = Https(standins::kApiHost, "/page");
  options.headers = {"X-A: 1\r\nX-Injected: 1"};
  // Both bad header lines and a bad user agent give HTTP_BAD_FUNCTION_ARGUMENT.
  EXPECT_EQ(transfer.Perform(options, nullptr, nullptr), platform::HTTP_BAD_FUNCTION_ARGUMENT);
  options.headers.clear();
  options.user_agent = "agent\r\nX-Injected: 1";
  EXPECT_EQ(transfer.Perform(options, nullptr, nullptr), platform::HTTP_BAD_FUNCTION_ARGUMENT);
  // The count is still the one request from above, so neither refused transfer reached the server.
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// A deployment CA is trusted in addition to the system's store: a server
// that only the system's certificate folder vouches for is still reached
// while the deployment names another CA file.
TEST_F(WinHttpRequestTest, TheDeploymentCaAddsToTheSystemStore) {
  test::TempDir dir;
  // Another CA of another name (the stand-in's own has a fixed one).
  const std::string other_ca = dir.File("other-ca.pem");
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
                         "'/CN=Unrelated deployment CA' -keyout '" + dir.File("other.key") +
                         "' -out '" + other_ca + "' >/dev/null 2>&1").c_str()),
            0);
  const std::string system_folder = dir.File("system-certs");
  const std::string empty_folder = dir.File("empty-certs");
  std::filesystem::create_directories(system_folder);
  std::filesystem::create_directories(empty_folder);
  std::filesystem::copy_file(server_.ca_file(), system_folder + "/platform-ca.pem");
  // openssl rehash adds the hash-named links by which a certificate folder is looked up; without
  // them the copied CA would not be found.
  ASSERT_EQ(std::system(("openssl rehash '" + system_folder + "' >/dev/null 2>&1").c_str()), 0);
  Deployment deployment = standins::DeploymentFor(server_);
  deployment.ca_file = other_ca;
  SetDeployment(deployment);
  server_.Handle("/page", [](const RequestRecord&) { return Reply::Json("{}"); });

  struct Case { const std::string* folder; bool reached; } cases[] = {
      {&system_folder, true}, {&empty_folder, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.folder);
    // SSL_CERT_DIR is OpenSSL's environment override for the default certificate folder; each case
    // points it at its own folder.
    setenv("SSL_CERT_DIR", c.folder->c_str(), 1);
    WinHttpRequest request;
    request.SetUrl(W(Https(standins::kApiHost, "/page")));
    ASSERT_TRUE(request.Open());
    EXPECT_EQ(request.Send(), c.reached);
  }
  // The variable is unset so that later tests use the usual store.
  unsetenv("SSL_CERT_DIR");
}

// With no Open call, Send fails even though the URL is valid.
TEST_F(WinHttpRequestTest, SendWithoutOpenIsFalse) {
  WinHttpRequest request;
  request.SetUrl(W(Https(standins::kApiHost, "/")));
  EXPECT_FALSE(request.Send());
}

}  // namespace
}  // namespace jrn::test
