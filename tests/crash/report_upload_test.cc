// Sending reports to the stand-in's crash collector over TLS on loopback:
// every field and the dump arrive; a collector that fails, stalls,
// redirects or cannot be reached leaves the report kept, with a log line,
// and the next run sends it.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BugReport/report_form.h"
#include "BugReport/report_sender.h"
#include "Common/Utils/Deployment.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/crash/report_test_dumps.h"
#include "tests/network/log_capture.h"
#include "tests/support/temp_dir.h"

namespace jrn::bugreport {
namespace {

namespace fs = std::filesystem;
using jrn::standins::Reply;
using jrn::test::DumpFileName;
using jrn::test::LogCapture;
using jrn::test::ReadFileBytes;
using jrn::test::WellFormedDump;

class ReportUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // If the server cannot start, the assertion ends SetUp, and the test body does not run against
    // a missing server.
    ASSERT_TRUE(server_.Start(standins::StandardServerOptions()));
    SetDeployment(standins::DeploymentFor(server_));
    fs::create_directories(context_.dumps_folder);
    context_.upload_url = server_.CrashUploadUrl(standins::kApiHost);
    context_.product = "DovuVuzi";
    // Forty hex digits for the build id and thirty-two for the client id; the first test expects
    // these strings back unchanged in the build_id and guid fields.
    context_.installed_build_id = "0123456789abcdef0123456789abcdef01234567";
    context_.installed_modified = 1;
    context_.client_id = "00112233445566778899aabbccddeeff";
    context_.os = "Debian GNU/Linux 12 (bookworm); Linux 6.1.0";
    // Every failure here is bounded well below a test's time.
    context_.limits.connect_timeout_ms = 2000;
    // The three limits (a 2 s connect, a 4 s total, and 2 s of low speed) bound the stalling and
    // unreachable cases in AFailedUploadKeepsTheReportWithALogLine.
    context_.limits.total_timeout_ms = 4000;
    context_.limits.low_speed_time_s = 2;
    // The log capture is shared, so it is cleared here; otherwise a Contains check could match a
    // line left by an earlier test.
    LogCapture::Get().Clear();
  }
  void TearDown() override {
    // The server is stopped before the deployment is reset.
    server_.Stop();
    SetDeployment(Deployment());
  }

  // Writes |bytes| under the crash handler's file name for |seconds|. When |queued|, it also
  // writes a note holding |comment| and the number 9. It returns the StoredDump the sender would
  // list: the path under context_.dumps_folder, the parsed name, the size and the queued flag.
  // ParseDumpName must accept the name, or the test fails.
  StoredDump Keep(int64_t seconds, const std::string& bytes, bool queued,
                  const std::string& comment = "") {
    const std::string name = DumpFileName(seconds);
    dir_.Write("Data/Dumps/" + name, bytes);
    if (queued) {
      EXPECT_TRUE(WriteNote(context_.dumps_folder + name, ReportNote{comment, 9}));
    }
    StoredDump dump;
    dump.path = context_.dumps_folder + name;
    dump.file_name = name;
    EXPECT_TRUE(ParseDumpName(name, &dump.name));
    dump.size = bytes.size();
    dump.queued = queued;
    return dump;
  }
  // True only when the file at dump.path still holds exactly |bytes|; the tests use it to check
  // that a report was left as it was.
  bool Kept(const StoredDump& dump, const std::string& bytes) const {
    return ReadFileBytes(dump.path) == bytes;
  }

  standins::PlatformServer server_;
  jrn::test::TempDir dir_;
  // A lambda is needed because dumps_folder comes from dir_'s path. This only works while dir_ is
  // declared above context_.
  SenderContext context_ = [this] {
    SenderContext context;
    context.dumps_folder = DumpsFolderOf(dir_.path() + "/");
    return context;
  }();
};

// The comment holds CRLF, a "--x" boundary line and a header that claims a second "ver" part. The
// exact field map below shows that none of it became a field of its own, and that the comment
// arrived byte for byte.
TEST_F(ReportUploadTest, TheCollectorGetsTheDumpAndEveryFieldThenTheDumpGoes) {
  const std::string bytes = WellFormedDump(3, 4096, 'm');
  // A comment that tries to end its part and add fields of its own.
  const std::string comment = "it froze\r\n--x\r\nContent-Disposition: form-data; name=\"ver\"\r\n\r\n9";
  // DumpFileName(1797188082) gives "DovuVuzi._1.0.0.1419_nb01_1797188082.dmp". The expected ver,
  // channel and ptime fields below come from that name, not from the context.
  const StoredDump dump = Keep(1797188082, bytes, true, comment);

  const UploadOutcome outcome = SendDump(context_, dump, comment);
  ASSERT_TRUE(outcome.accepted) << outcome.detail;
  // The detail is the collector's answer text, which is also repeated in the log line checked at
  // the end.
  EXPECT_EQ(outcome.detail, "CrashID=bp-1");

  const auto uploads = server_.CrashUploads();
  ASSERT_EQ(uploads.size(), 1u);
  const standins::CrashUpload& got = uploads[0];
  EXPECT_EQ(got.dump, bytes);
  EXPECT_EQ(got.dump_file_name, dump.file_name);
  EXPECT_EQ(got.dump_content_type, "application/octet-stream");
  EXPECT_EQ(got.host, standins::HttpsHost(server_, standins::kApiHost));
  // prod, guid, build_id and os come from the context, plat is "Linux", and comments is the
  // comment given to SendDump.
  const std::map<std::string, std::string> expected = {
      {"prod", "DovuVuzi"},
      {"ver", "1.0.0.1419"},
      {"guid", context_.client_id},
      {"channel", "nb01"},
      {"build_id", context_.installed_build_id},
      {"plat", "Linux"},
      {"os", context_.os},
      {"ptime", "1797188082"},
      {"comments", comment},
  };
  EXPECT_EQ(got.fields, expected);
  // After acceptance both the dump and any ".send" file beside it are gone.
  EXPECT_FALSE(fs::exists(dump.path));
  EXPECT_FALSE(fs::exists(dump.path + ".send"));
  EXPECT_TRUE(LogCapture::Get().Contains("accepted (CrashID=bp-1), removed"));
}

TEST_F(ReportUploadTest, AFailedUploadKeepsTheReportWithALogLine) {
  const std::string alt_url = "https://" + standins::HttpsHost(server_, standins::kAltHost) +
                              "/crash/upload";
  struct Case {
    const char* what;
    std::string url;
    std::function<Reply(const standins::RequestRecord&)> answer;  // null: the built-in
    const char* detail;
  } cases[] = {
      {"server error", context_.upload_url,
       [](const standins::RequestRecord&) { return Reply::Json("{}", 500); }, "HTTP 500"},
      {"redirect to another host", context_.upload_url,
       [alt_url](const standins::RequestRecord&) {
         Reply reply;
         reply.status = 307;
         reply.headers = {{"Location", alt_url}};
         return reply;
       },
       "redirect"},
      {"stalls after the request", context_.upload_url,
       [](const standins::RequestRecord&) { return Reply::WithFault(standins::Fault::kBlackhole); },
       "Timeout"},
      {"refuses connections", "https://" + standins::HttpsHost(server_, standins::kDownHost) +
                                  "/crash/upload",
       nullptr, "connect"},
      {"never completes a connection",
       "https://" + standins::HttpsHost(server_, standins::kBlackHost) + "/crash/upload", nullptr,
       "Timeout"},
      {"not https", "http://" + standins::HttpsHost(server_, standins::kApiHost) + "/crash/upload",
       nullptr, "not https"},
  };
  const std::string bytes = WellFormedDump();
  // Each case clears the handlers, the recorded requests and the log, so the checks see only that
  // case. Keep rewrites the same time-100 dump each round, because a failed case leaves it in
  // place.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.ClearHandlers();
    server_.ClearRequests();
    LogCapture::Get().Clear();
    if (c.answer) server_.Handle("/crash/upload", c.answer);
    // A copy of the context, so only the upload URL differs between cases.
    SenderContext context = context_;
    context.upload_url = c.url;
    const StoredDump dump = Keep(100, bytes, true, "note");

    const UploadOutcome outcome = SendDump(context, dump, "note");
    EXPECT_FALSE(outcome.accepted);
    // Each case checks only a substring of the detail; for example, the 500 case needs "HTTP 500"
    // somewhere in it.
    EXPECT_NE(outcome.detail.find(c.detail), std::string::npos) << outcome.detail;
    EXPECT_TRUE(Kept(dump, bytes));
    ReportNote note;
    EXPECT_TRUE(ReadNote(dump.path, &note));
    EXPECT_EQ(note.comment, "note");
    EXPECT_TRUE(server_.CrashUploads().empty());
    // The log line carries the whole detail, so it is built from outcome.detail rather than from
    // c.detail.
    EXPECT_TRUE(LogCapture::Get().Contains("failed: " + outcome.detail + "; kept for the next start"));
    // The redirect is not followed: nothing reached the other host.
    for (const auto& request : server_.Requests())
      EXPECT_NE(request.local_address, standins::kAltAddress);
  }
}

TEST_F(ReportUploadTest, WhatCouldNotGoIsSentByTheNextRun) {
  const std::string first = WellFormedDump(1, 16, 'a');
  const std::string second = WellFormedDump(1, 16, 'b');
  const std::string unasked = WellFormedDump(1, 16, 'c');
  const StoredDump a = Keep(100, first, true, "first");
  const StoredDump b = Keep(200, second, true, "second");
  const StoredDump c = Keep(300, unasked, false);
  server_.Handle("/crash/upload",
                 [](const standins::RequestRecord&) { return Reply::Json("{}", 503); });

  // With false, the dump kept at time 300 has no note and is not sent; the call at the end with
  // true sends it.
  SendSummary summary = SendKept(context_, false);
  EXPECT_EQ(summary.sent, 0);
  EXPECT_EQ(summary.failed, 1);  // the rest wait once the collector failed
  EXPECT_TRUE(Kept(a, first) && Kept(b, second) && Kept(c, unasked));

  server_.ClearHandlers();
  summary = SendKept(context_, false);
  EXPECT_EQ(summary.sent, 2);
  EXPECT_EQ(summary.failed, 0);
  const auto uploads = server_.CrashUploads();
  ASSERT_EQ(uploads.size(), 2u);
  // Uploads follow the times in the names: the time-100 dump comes before the time-200 one.
  EXPECT_EQ(uploads[0].dump, first);
  EXPECT_EQ(uploads[0].fields.at("comments"), "first");
  EXPECT_EQ(uploads[1].dump, second);
  EXPECT_FALSE(fs::exists(a.path));
  EXPECT_FALSE(fs::exists(b.path));
  // Never agreed to: it stays until the user chooses to always send.
  EXPECT_TRUE(Kept(c, unasked));
  summary = SendKept(context_, true);
  EXPECT_EQ(summary.sent, 1);
  EXPECT_FALSE(fs::exists(c.path));
}

TEST_F(ReportUploadTest, DamagedAndPlantedDumpsAreLeftAndTheOthersStillGo) {
  const std::string good = WellFormedDump();
  // The default dump is 32 + 2·12 + 2·64 = 184 bytes. Keeping 40 leaves the header and only 8
  // bytes of the first directory entry.
  const std::string cut = WellFormedDump().substr(0, 40);
  const StoredDump damaged = Keep(100, cut, true);
  const StoredDump fine = Keep(200, good, true);
  // The secret file sits outside the dumps folder. The planted entry is a symlink to it, with a
  // dump's name for time 150 and a note, so it looks queued.
  const std::string secret = dir_.Write("secret.dmp", WellFormedDump(1, 8, 's'));
  const std::string planted = context_.dumps_folder + DumpFileName(150);
  ASSERT_EQ(symlink(secret.c_str(), planted.c_str()), 0);
  ASSERT_TRUE(WriteNote(planted, ReportNote{"", 1}));

  // Even with true, only the fine dump is uploaded. The cut one is counted as damaged, and the
  // symlink is logged and left alone.
  const SendSummary summary = SendKept(context_, true);
  EXPECT_EQ(summary.sent, 1);
  EXPECT_EQ(summary.damaged, 1);
  ASSERT_EQ(server_.CrashUploads().size(), 1u);
  EXPECT_EQ(server_.CrashUploads()[0].dump, good);
  EXPECT_TRUE(Kept(damaged, cut));
  EXPECT_FALSE(fs::exists(fine.path));
  // The link itself is still there and the file it points to is unchanged.
  EXPECT_TRUE(fs::is_symlink(planted));
  EXPECT_EQ(ReadFileBytes(secret), WellFormedDump(1, 8, 's'));
  EXPECT_TRUE(LogCapture::Get().Contains("not sent: the dump is cut short"));
  EXPECT_TRUE(LogCapture::Get().Contains("is not a regular file; left alone"));
}

// With the boundary fixed to "B", a comment or dump holding "--B" gives an empty body. In the file
// name, '/', '"', ';', ' ' and '=' each become '_' while dots stay, so "../../etc/passwd\"; x=\"y"
// turns into ".._.._etc_passwd___x__y".
TEST(ReportFormTest, TheBoundaryNeverOccursInsideTheForm) {
  ReportFields fields;
  fields.product = "DovuVuzi";
  fields.comment = "--B";
  EXPECT_TRUE(BuildFormWithBoundary(fields, "x.dmp", "dump", "B").body.empty());
  fields.comment = "";
  EXPECT_TRUE(BuildFormWithBoundary(fields, "x.dmp", "a\r\n--B--", "B").body.empty());
  const Form form = BuildFormWithBoundary(fields, "../../etc/passwd\"; x=\"y", "dump", "B");
  EXPECT_EQ(form.content_type, "multipart/form-data; boundary=B");
  EXPECT_NE(form.body.find("filename=\".._.._etc_passwd___x__y\""), std::string::npos)
      << form.body;
  const Form random = BuildForm(fields, "x.dmp", "dump");
  // BuildForm picks a new boundary for each call, so two forms built from the same input have
  // different content types.
  EXPECT_NE(random.content_type, BuildForm(fields, "x.dmp", "dump").content_type);
}

}  // namespace
}  // namespace jrn::bugreport
