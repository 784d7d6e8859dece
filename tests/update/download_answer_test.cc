// The download's reading of answer heads, malformed and hostile ones too.
#include "Updater/download_answer.h"

#include <gtest/gtest.h>

#include <vector>

namespace jrn::test {
namespace {

// Each line gets the CRLF ending it has on the wire, so an empty string becomes the blank line
// that ends a head.
jrn::updater::DownloadAnswer Read(const std::vector<std::string>& lines) {
  jrn::updater::DownloadAnswer answer;
  for (const std::string& line : lines) answer.AddLine(line + "\r\n");
  return answer;
}

TEST(DownloadAnswerTest, LengthStatusAndRange) {
  struct Case {
    std::vector<std::string> lines;
    long status;
    bool has_length;
    uint64_t length;
    bool has_range;
    uint64_t first;
    uint64_t total;
  } cases[] = {
      {{"HTTP/1.1 200 OK", "Content-Length: 42", ""}, 200, true, 42, false, 0, 0},
      {{"HTTP/1.1 206 Partial", "content-range: bytes 10-41/42"}, 206, false, 0, true, 10, 42},
      {{"HTTP/1.1 416 Range", "Content-Range: bytes */42"}, 416, false, 0, true, 0, 42},
      {{"HTTP/1.1 206 x", "Content-Range: bytes 10-41/*"}, 206, false, 0, true, 10, 0},
      // A 100 Continue head is forgotten with the next status line.
      {{"HTTP/1.1 100 Continue", "Content-Length: 9", "", "HTTP/1.1 200 OK"},
       200, false, 0, false, 0, 0},
      // Malformed or hostile values read as absent.
      {{"HTTP/1.1 200 OK", "Content-Length: 99999999999999999999999"}, 200, false, 0, false, 0, 0},
      {{"HTTP/1.1 200 OK", "Content-Length: -1"}, 200, false, 0, false, 0, 0},
      {{"HTTP/1.1 200 OK", "Content-Length: 12abc"}, 200, false, 0, false, 0, 0},
      {{"HTTP/1.1 200 OK", "Content-Length:"}, 200, false, 0, false, 0, 0},
      {{"HTTP/1.1 206 x", "Content-Range: bytes 41-10/42"}, 206, false, 0, false, 0, 0},
      {{"HTTP/1.1 206 x", "Content-Range: items 1-2/3"}, 206, false, 0, false, 0, 0},
      {{"HTTP/1.1 206 x", "Content-Range: bytes 1-2"}, 206, false, 0, false, 0, 0},
      {{"HTTP/1.1 206 x", "Content-Range: bytes -5-2/9"}, 206, false, 0, false, 0, 0},
      {{"HTTP/1.1 abc"}, 0, false, 0, false, 0, 0},
      {{"HTTP/1.1"}, 0, false, 0, false, 0, 0},
      {{"garbage", "more: garbage", "no colon"}, 0, false, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    // The last line is unique across cases, so it names the case that failed.
    SCOPED_TRACE(c.lines.back());
    const jrn::updater::DownloadAnswer a = Read(c.lines);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.has_length, c.has_length);
    if (c.has_length) {
      EXPECT_EQ(a.length, c.length);
    }
    EXPECT_EQ(a.has_range, c.has_range);
    if (c.has_range) {
      EXPECT_EQ(a.range_first, c.first);
      EXPECT_EQ(a.range_total, c.total);
    }
  }
}

TEST(DownloadAnswerTest, CompleteAndLocationBounded) {
  // The Location value is cut to kMaxLocation bytes instead of being refused, and the head is not
  // complete because no blank line has been added yet.
  jrn::updater::DownloadAnswer a = Read({"HTTP/1.1 302 Found", "Location: " + std::string(100000, 'a')});
  EXPECT_FALSE(a.complete);
  EXPECT_EQ(a.location.size(), jrn::updater::DownloadAnswer::kMaxLocation);
  // Only the blank line marks the head as complete.
  a.AddLine("\r\n");
  EXPECT_TRUE(a.complete);
}

// The cases expect the host to be lowercased, with the port, the user and password, and the query
// removed, IPv6 brackets kept, and an empty result for a URL without a scheme.
TEST(DownloadAnswerTest, UrlHost) {
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {
      {"https://Mirror.Example:8443/a.deb", "mirror.example"},
      {"https://user:pw@evil.example/x", "evil.example"},
      {"https://[::1]:443/x", "[::1]"},
      {"https://host.example?x=1", "host.example"},
      {"/relative/path", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(jrn::updater::UrlHost(c.url), c.host) << c.url;
}

}  // namespace
}  // namespace jrn::test
