// The stand-in's request log: real requests over loopback sockets, then the
// file read back; hostile headers cannot forge lines or fields, and damaged
// lines are skipped.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/request_log.h"
#include "tests/support/temp_dir.h"

namespace jrn::test {
namespace {

// Sends |head| and reads until the server closes or answers.
std::string Exchange(int port, const std::string& head) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      send(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size())) {
    char buffer[4096];
    ssize_t n;
    while (answer.find("\r\n\r\n") == std::string::npos &&
           (n = recv(fd, buffer, sizeof(buffer), 0)) > 0)
      answer.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

TEST(RequestLogTest, EveryRequestIsLoggedWithItsHeaders) {
  TempDir dir;
  standins::PlatformServer server;
  standins::PlatformServerOptions options;
  options.request_log_path = dir.File("requests.log");
  ASSERT_TRUE(server.Start(options));
  server.Handle("/page", [](const standins::RequestRecord&) { return standins::Reply::Json("{}"); });

  struct Case {
    std::string target;
    std::string agent;
  } cases[] = {
      {"/page?a=1", "Mozilla/5.0 (X11) DovuVuziClient AppleWebKit/537.36"},
      // Would forge a field or a header if written as is.
      {"/page", "a\tb=c%41 \x01"},
      {"/other", "x=y"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(Exchange(server.http_port(), "GET " + c.target + " HTTP/1.1\r\nHost: web.test\r\n"
                                           "User-Agent: " + c.agent + "\r\n\r\n"),
              "");
  }
  // Each line is written before the answer goes out.
  const std::vector<standins::RequestRecord> logged = standins::ReadRequestLog(options.request_log_path);
  ASSERT_EQ(logged.size(), std::size(cases));
  for (size_t i = 0; i < logged.size(); ++i) {
    SCOPED_TRACE(cases[i].target);
    EXPECT_EQ(logged[i].method, "GET");
    EXPECT_EQ(logged[i].target, cases[i].target);
    EXPECT_EQ(logged[i].local_address, "127.0.0.1");
    EXPECT_FALSE(logged[i].tls);
    EXPECT_EQ(logged[i].headers.at("host"), "web.test");
    // The server's own record is the reference.
    EXPECT_EQ(logged[i].headers.at("user-agent"), server.Requests()[i].headers.at("user-agent"));
    EXPECT_EQ(logged[i].headers.size(), server.Requests()[i].headers.size());
  }
  struct stat st;
  ASSERT_EQ(stat(options.request_log_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RequestLogTest, DamagedLinesAreSkipped) {
  standins::RequestRecord record;
  record.method = "POST";
  record.target = "/x?y=%20";
  record.local_address = "127.0.0.2";
  record.tls = true;
  record.headers = {{"cookie", "a=b; c=d"}, {"x-odd", "%\t\r\n="}};
  const std::string good = standins::FormatRequestLogLine(record);
  EXPECT_EQ(good.find('\n'), std::string::npos);

  TempDir dir;
  const std::string damaged[] = {
      "",
      "request",
      "request\tGET\t/\t127.0.0.1",                  // a field short
      "request\tGET\t/\t127.0.0.1\tmaybe",           // neither tls nor plain
      "request\tGET\t/\t127.0.0.1\tplain\tnoequals",  // header without '='
      "request\tGET\t/%4\t127.0.0.1\tplain",         // escape cut short
      "request\tGET\t/%zz\t127.0.0.1\tplain",        // not hex
      "other\tGET\t/\t127.0.0.1\tplain",
      good.substr(0, good.size() - 3) + "%",
  };
  std::string file;
  for (const std::string& line : damaged) file += line + "\n";
  file += good + "\n";
  const std::vector<standins::RequestRecord> read =
      standins::ReadRequestLog(dir.Write("requests.log", file));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].method, "POST");
  EXPECT_EQ(read[0].target, "/x?y=%20");
  EXPECT_EQ(read[0].path, "/x");
  EXPECT_EQ(read[0].local_address, "127.0.0.2");
  EXPECT_TRUE(read[0].tls);
  EXPECT_EQ(read[0].headers, record.headers);
}

}  // namespace
}  // namespace jrn::test
