/*
 * These tests run CUpdateAgent::CheckIDCUpdate against the NetworkTest server and check three
 * things: its return value, the log lines it writes and the request it sends. SetUp points the
 * executable path into a temporary install folder, so an Update.ini written there is the one the
 * check reads. SetUp also seeds the static channel, product and version that form the query.
 * CheckLines keeps only the check's own log lines and LastUpdateRequest keeps only the last
 * request to the update path, and the tests compare these with their tables.
 */
#include <gtest/gtest.h>

#include "Common/Utils/Utils.h"
#include "Launcher/Logic/UpdateAgent.h"
#include "base/log_escape.h"
#include "base/string_conversions.h"
#include "tests/network/network_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using jrn::standins::Fault;
using jrn::standins::Reply;
using jrn::test::LogCapture;

constexpr char kNeed[] = "CUpdateAgent::CheckIDCUpdate Need Update, Newest Ver: ";

class UpdateCheckTest : public jrn::test::NetworkTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first so the server and log capture exist before the agent's static
    // fields are reset. The seeded version 1.0.0.1419 is the one every table answer is compared
    // with.
    NetworkTest::SetUp();
    OverrideExecutablePathForTesting(jrn::base::Utf8ToWide(install_.File("DovuVuzi")));
    CUpdateAgent::ResetForTesting();
    CUpdateAgent::UpdateChannel = "nb01";
    CUpdateAgent::UpdateProduct = "Kemo";
    CUpdateAgent::UpdateVersion = "1.0.0.1419";
  }
  void TearDown() override {
    // The path caches are cleared so the overridden executable path does not carry into the next
    // test.
    ResetPathCachesForTesting();
    NetworkTest::TearDown();
  }
  // Lines of the check itself, the request line left out.
  std::vector<std::string> CheckLines() {
    std::vector<std::string> lines;
    // Each matching line is cut from "CUpdateAgent::" onward, dropping whatever prefix the logger
    // puts in front of it.
    for (const std::string& line : LogCapture::Get().Lines())
      if (line.find("CUpdateAgent::CheckIDCUpdate") != std::string::npos)
        lines.push_back(line.substr(line.find("CUpdateAgent::")));
    return lines;
  }
  jrn::standins::RequestRecord LastUpdateRequest() {
    jrn::standins::RequestRecord last;
    for (const auto& r : server_.Requests())
      if (r.path == "/kemo-common-cloud/anon/autoBuild/get") last = r;
    return last;
  }

  jrn::test::TempDir install_;
};

// Builds a success reply with a version and, only when blockurl is non-empty, a raw JSON blockurl
// value. For example, Answer("1.0.0.1500", "[]") gives
// {"code":0,"data":{"version":"1.0.0.1500","blockurl":[]}}.
std::string Answer(const std::string& version, const std::string& blockurl) {
  return "{\"code\":0,\"data\":{\"version\":\"" + version + "\"" +
         (blockurl.empty() ? "" : ",\"blockurl\":" + blockurl) + "}}";
}

// The table pins down how the version is compared. "1.0.1" and "1.0.0.01419" count as no update,
// while "1.0.0.1.1" counts as one. An empty url logs "Need Update" but returns false without a
// loss line. Only the last case returns true.
TEST_F(UpdateCheckTest, TableOfAnswers) {
  // This is a one-entry blockurl list with both url and md5. Its values are the ones checked after
  // the loop.
  const std::string complete = "[{\"url\":\"https://dl.test/p.zip\",\"md5\":\"ab12\"}]";
  struct Case {
    const char* name;
    Reply reply;
    bool update;
    std::vector<std::string> lines;  // after "CUpdateAgent::CheckIDCUpdate "
  } cases[] = {
      {"unreachable", Reply::WithFault(Fault::kCloseBeforeReply), false,
       {"Prase Resp: "}},
      {"not JSON", Reply::Json("<html>busy</html>"), false,
       {"Prase Resp: <html>busy</html>"}},
      {"code missing", Reply::Json("{\"data\":{}}"), false,
       {"Lost Code Node: {\"data\":{}}"}},
      {"code a string", Reply::Json("{\"code\":\"0\"}"), false,
       {"Lost Code Node: {\"code\":\"0\"}"}},
      {"code beyond 32 bits", Reply::Json("{\"code\":5000000000}"), false,
       {"Lost Code Node: {\"code\":5000000000}"}},
      {"root an array", Reply::Json("[0]"), false, {"Lost Code Node: [0]"}},
      {"code not 0", Reply::Json("{\"code\":401,\"msg\":\"x\"}"), false,
       {"Code Status {\"code\":401,\"msg\":\"x\"}"}},
      {"data empty object", Reply::Json("{\"code\":0,\"data\":{}}"), false, {}},
      {"data null", Reply::Json("{\"code\":0,\"data\":null}"), false, {}},
      {"data missing", Reply::Json("{\"code\":0}"), false, {}},
      {"data a string", Reply::Json("{\"code\":0,\"data\":\"v\"}"), false,
       {"Lose Version: {\"code\":0,\"data\":\"v\"}"}},
      {"version missing", Reply::Json("{\"code\":0,\"data\":{\"x\":1}}"), false,
       {"Lose Version: {\"code\":0,\"data\":{\"x\":1}}"}},
      {"same version", Reply::Json(Answer("1.0.0.1419", complete)), false,
       {"No Need Update, Newest Ver: 1.0.0.1419 Current Ver : 1.0.0.1419"}},
      {"fewer parts", Reply::Json(Answer("1.0.1", complete)), false,
       {"No Need Update, Newest Ver: 1.0.1 Current Ver : 1.0.0.1419"}},
      {"text-only difference", Reply::Json(Answer("1.0.0.01419", complete)), false,
       {"No Need Update, Newest Ver: 1.0.0.01419 Current Ver : 1.0.0.1419"}},
      {"version an object",
       Reply::Json("{\"code\":0,\"data\":{\"version\":{},\"blockurl\":" + complete + "}}"),
       false, {"No Need Update, Newest Ver:  Current Ver : 1.0.0.1419"}},
      {"blockurl missing", Reply::Json(Answer("1.0.0.1500", "")), false,
       {"Need Update, Newest Ver: 1.0.0.1500 Current Ver: 1.0.0.1419",
        "Block Url Lost: " + Answer("1.0.0.1500", "")}},
      {"blockurl empty", Reply::Json(Answer("1.0.0.1500", "[]")), false,
       {"Need Update, Newest Ver: 1.0.0.1500 Current Ver: 1.0.0.1419",
        "Block Url Lost: " + Answer("1.0.0.1500", "[]")}},
      {"blockurl not an array", Reply::Json(Answer("1.0.0.1500", "{\"url\":\"u\"}")),
       false,
       {"Need Update, Newest Ver: 1.0.0.1500 Current Ver: 1.0.0.1419",
        "Block Url Lost: " + Answer("1.0.0.1500", "{\"url\":\"u\"}")}},
      {"md5 missing", Reply::Json(Answer("1.0.0.1500", "[{\"url\":\"u\"}]")), false,
       {"Need Update, Newest Ver: 1.0.0.1500 Current Ver: 1.0.0.1419",
        "Block Url Lost Url Or Md5: " + Answer("1.0.0.1500", "[{\"url\":\"u\"}]")}},
      {"first location not an object", Reply::Json(Answer("1.0.0.1500", "[5]")), false,
       {"Need Update, Newest Ver: 1.0.0.1500 Current Ver: 1.0.0.1419",
        "Block Url Lost Url Or Md5: " + Answer("1.0.0.1500", "[5]")}},
      {"url an empty string",
       Reply::Json(Answer("1.0.0.1500", "[{\"url\":\"\",\"md5\":\"ab\"}]")), false,
       {"Need Update, Newest Ver: 1.0.0.1500 Current Ver: 1.0.0.1419"}},
      {"deeply nested", Reply::Json(std::string(100000, '[')), false,
       {"Prase Resp: " + std::string(100000, '[')}},
      {"more parts is newer", Reply::Json(Answer("1.0.0.1.1", complete)), true,
       {"Need Update, Newest Ver: 1.0.0.1.1 Current Ver: 1.0.0.1419"}},
      {"newer and complete", Reply::Json(Answer("1.0.0.1500", complete)), true,
       {"Need Update, Newest Ver: 1.0.0.1500 Current Ver: 1.0.0.1419"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the three outputs before each case keeps a value stored earlier from passing a
    // later case's checks.
    CUpdateAgent::NewestVersion = CUpdateAgent::DownloadUrl = CUpdateAgent::DownloadMd5 = "";
    server_.SetUpdateReply(c.reply);
    LogCapture::Get().Clear();
    EXPECT_EQ(CUpdateAgent::CheckIDCUpdate(), c.update);
    std::vector<std::string> expected;
    for (const std::string& line : c.lines)
      expected.push_back("CUpdateAgent::CheckIDCUpdate " + line);
    std::vector<std::string> got = CheckLines();
    for (std::string& line : got)
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // The log cuts a line that long, saying how much it left out.
    for (size_t i = 0; i < got.size() && i < expected.size(); ++i) {
      // This path is taken only when an expected line is longer than kMaxLogLineBytes, which here
      // means the 100000-bracket reply. The logged line may be at most 32 bytes over that limit,
      // must match the first 4096 bytes and must carry the " bytes cut]" note. It is then swapped
      // for the expected line so the vector comparison still checks count and order.
      if (expected[i].size() <= jrn::base::kMaxLogLineBytes) continue;
      EXPECT_LE(got[i].size(), jrn::base::kMaxLogLineBytes + 32);
      EXPECT_EQ(expected[i].compare(0, 4096, got[i], 0, 4096), 0);
      EXPECT_NE(got[i].find(" bytes cut]"), std::string::npos);
      got[i] = expected[i];
    }
    EXPECT_EQ(got, expected);
  }
  // These values come from the final case, the only reply that is both newer and complete.
  EXPECT_EQ(CUpdateAgent::DownloadUrl.str(), "https://dl.test/p.zip");
  EXPECT_EQ(CUpdateAgent::DownloadMd5.str(), "ab12");
}

TEST_F(UpdateCheckTest, RequestCarriesChannelProductVersionAndType) {
  // The product contains a blank and non-ASCII text. The target shows it UTF-8 percent-encoded
  // with %20 for the blank, followed by type=2 because no Update.ini exists.
  CUpdateAgent::UpdateProduct = "游戏 租号";
  CUpdateAgent::CheckIDCUpdate();
  auto request = LastUpdateRequest();
  EXPECT_TRUE(request.tls);
  EXPECT_EQ(request.target,
            "/kemo-common-cloud/anon/autoBuild/get?channel=nb01&product="
            "%E6%B8%B8%E6%88%8F%20%E7%A7%9F%E5%8F%B7&ver=1.0.0.1419&type=2");
  // The logged address is https to the host HttpsHost gives for api.platform.test, followed by the
  // same target.
  EXPECT_TRUE(LogCapture::Get().Contains(
      "CheckIDCUpdate: https://" + jrn::standins::HttpsHost(server_, "api.platform.test") +
      request.target));
}

TEST_F(UpdateCheckTest, EmptyChannelIsSentAsNbtest) {
  CUpdateAgent::UpdateChannel = "";
  CUpdateAgent::CheckIDCUpdate();
  // An empty channel is not sent empty; the query carries nbtest instead.
  EXPECT_EQ(LastUpdateRequest().params["channel"], "nbtest");
}

TEST_F(UpdateCheckTest, ConfiguredValuesCannotAddQueryParameters) {
  // The channel and version hold &, # and a blank. Each comes back whole in its own parameter and
  // type stays 2, so none of them added or replaced a parameter.
  CUpdateAgent::UpdateChannel = "nb01&type=0#x";
  CUpdateAgent::UpdateVersion = "1.0 &ver=9";
  CUpdateAgent::CheckIDCUpdate();
  auto request = LastUpdateRequest();
  EXPECT_EQ(request.params["channel"], "nb01&type=0#x");
  EXPECT_EQ(request.params["ver"], "1.0 &ver=9");
  EXPECT_EQ(request.params["type"], "2");
}

// The test key under [Update] in Update.ini becomes type. A missing file or key gives 2 and a
// non-numeric value gives 0. Leading digits are taken, so "7x" gives 7. Section and key names
// match regardless of case. A value past the int range gives 2147483647.
TEST_F(UpdateCheckTest, UpdateIniTestValueIsTheRequestType) {
  struct Case {
    const char* file;  // nullptr: no Update.ini
    const char* type;
  } cases[] = {
      {nullptr, "2"},
      {"[Update]\ntest=0\n", "0"},
      {"[Update]\ntest=abc\n", "0"},
      {"[Update]\ntest=7x\n", "7"},
      {"[Update]\nother=1\n", "2"},
      {"[update]\nTEST=3\n", "3"},
      {"[Update]\ntest=12345678901234567890\n", "2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "missing");
    // The file is removed before each case so one case's Update.ini cannot carry into the next;
    // the missing-file case relies on this.
    std::remove(install_.File("Update.ini").c_str());
    if (c.file) install_.Write("Update.ini", c.file);
    // Old requests are cleared so LastUpdateRequest sees only this case's request.
    server_.ClearRequests();
    CUpdateAgent::CheckIDCUpdate();
    EXPECT_EQ(LastUpdateRequest().params["type"], c.type);
  }
}

}  // namespace
