// The updater's package download against the stand-in over real TLS.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "Updater/private_folder.h"
#include "tests/update/download_fixture.h"

namespace jrn::test {
namespace {

using standins::Fault;
using standins::UpdateFileFault;

// Per the cases below, times 1 applies the fault to the first request only, and the default 0
// applies it to every request.
UpdateFileFault Faulty(Fault fault, size_t bytes, int times = 0) {
  UpdateFileFault f;
  f.fault = fault;
  f.bytes = bytes;
  f.times = times;
  return f;
}

// |location| is only meaningful with a redirect status, such as 302.
UpdateFileFault Answering(int status, const std::string& location = "") {
  UpdateFileFault f;
  f.status = status;
  f.location = location;
  return f;
}

// With |ignore| set, the server sends the whole file with status 200 even when a Range header asks
// for part of it.
UpdateFileFault IgnoringRange(bool ignore) {
  UpdateFileFault f;
  f.ignore_range = ignore;
  return f;
}

// lstat is used so that a dangling link still counts as existing.
bool Exists(const std::string& path) {
  struct stat info{};
  return lstat(path.c_str(), &info) == 0;
}

// The file must arrive at mode 0600 inside a 0700 folder, and the progress reports must end at the
// full size. The single request carries no Range header.
TEST_F(DownloadTest, WholeFileArrivesPrivateWithProgress) {
  std::vector<jrn::updater::DownloadProgress> reports;
  const jrn::updater::DownloadOutcome outcome = jrn::updater::DownloadPackage(
      Spec(), [&](const jrn::updater::DownloadProgress& p) { reports.push_back(p); }, no_cancel_);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(outcome.bytes, kPackageBytes);
  EXPECT_EQ(ReadFileBytes(Dest()), package_);
  struct stat info{};
  ASSERT_EQ(lstat(Dest().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(lstat(Folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_FALSE(reports.empty());
  // The received count may repeat between reports but must never go down.
  for (size_t i = 1; i < reports.size(); ++i)
    EXPECT_GE(reports[i].received, reports[i - 1].received);
  EXPECT_EQ(reports.back().received, kPackageBytes);
  EXPECT_EQ(reports.back().total, kPackageBytes);
  // The one recorded request carried no Range header, recorded as "".
  EXPECT_EQ(PackageRanges(), std::vector<std::string>{""});
}

// The server cuts the first response after 1048576 bytes. The resumed request then asks for
// "bytes=1048576-" and the file is completed.
TEST_F(DownloadTest, CutTransferResumesWithRange) {
  constexpr size_t kCut = 1024 * 1024;
  server_.SetUpdateFileFault(Faulty(Fault::kCutAfter, kCut, 1));
  const jrn::updater::DownloadOutcome outcome = Download(Spec());
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(ReadFileBytes(Dest()), package_);
  EXPECT_EQ(PackageRanges(),
            (std::vector<std::string>{"", "bytes=" + std::to_string(kCut) + "-"}));
}

// The first response goes silent after 200000 bytes. With a 1 s stall timeout the updater drops it
// and resumes with "bytes=200000-".
TEST_F(DownloadTest, StalledTransferResumes) {
  constexpr size_t kStall = 200 * 1000;
  server_.SetUpdateFileFault(Faulty(Fault::kStallAfter, kStall, 1));
  jrn::updater::DownloadSpec spec = Spec();
  spec.stall_timeout_s = 1;
  const jrn::updater::DownloadOutcome outcome = Download(spec);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(ReadFileBytes(Dest()), package_);
  EXPECT_EQ(PackageRanges(),
            (std::vector<std::string>{"", "bytes=" + std::to_string(kStall) + "-"}));
}

// What an earlier run left: a part of the file and the side file naming
// the address it came from.
TEST_F(DownloadTest, EarlierRunsPartIsResumedOnlyForTheSameAddress) {
  // kept is how many leading bytes of the package are already on disk, same_address is whether the
  // side file names the current URL, and ranges lists the Range headers expected.
  struct Case {
    const char* name;
    size_t kept;
    bool same_address;
    bool ignore_range;
    std::vector<std::string> ranges;
  } cases[] = {
      {"same address", 1000, true, false, {"bytes=1000-"}},
      {"other address", 1000, false, false, {""}},
      {"already whole", kPackageBytes, true, false,
       {"bytes=" + std::to_string(kPackageBytes) + "-"}},
      // The server answers 200 with the whole file: the part goes.
      {"range ignored", 1000, true, true, {"bytes=1000-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the recorded requests first keeps PackageRanges to this case's requests only.
    server_.ClearRequests();
    server_.SetUpdateFileFault(IgnoringRange(c.ignore_range));
    std::string error;
    // The folder is prepared before the part is planted, so it exists with its private mode before
    // the writes.
    ASSERT_TRUE(jrn::updater::PreparePrivateFolder(Folder(), &error)) << error;
    // A wrong first byte shows whether the part was kept or replaced.
    std::string part = package_.substr(0, c.kept);
    // Only the ignored-range case corrupts the first byte. A final file equal to package_ then
    // proves the 200 answer replaced the part instead of being appended to it.
    if (c.ignore_range) part[0] = static_cast<char>(part[0] ^ 0x5a);
    temp_.Write("state/download/" + std::string(kName), part);
    temp_.Write("state/download/" + std::string(kName) + ".url",
                c.same_address ? Url() : Url() + "?old");
    const jrn::updater::DownloadOutcome outcome = Download(Spec());
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(ReadFileBytes(Dest()), package_);
    EXPECT_EQ(PackageRanges(), c.ranges);
    // DiscardDownload must remove both the file and its side file, so the next case starts with
    // nothing on disk.
    jrn::updater::DiscardDownload(Dest());
    EXPECT_FALSE(Exists(Dest()));
    EXPECT_FALSE(Exists(jrn::updater::DownloadSideFile(Dest())));
  }
}

// Each case gives part of the expected error, the number of requests the server should see (0
// means refused before connecting), and whether the partial file survives. The file under outside/
// must stay unchanged in every case.
TEST_F(DownloadTest, Refusals) {
  const std::string outside = temp_.Write("outside/keep", "keep");
  struct Case {
    const char* name;
    UpdateFileFault fault;
    std::function<void(jrn::updater::DownloadSpec*)> adjust;
    const char* error;  // a part of it
    bool part_kept;
    size_t requests;
  } cases[] = {
      {"plain http", {},
       [&](jrn::updater::DownloadSpec* s) {
         // A plain http URL on the test server's own host and port is still refused before any
         // request is made.
         s->url = "http://" + std::string(standins::kApiHost) + ":" +
                  std::to_string(server_.http_port()) + "/updates/" + kName;
       },
       "the download address is not an https address; refused", false, 0},
      {"other scheme", {}, [](jrn::updater::DownloadSpec* s) { s->url = "file:///etc/passwd"; },
       "the download address is not an https address; refused", false, 0},
      {"redirect", Answering(302, "https://mirror.elsewhere.example:8443/x.deb"),
       nullptr, "the download server redirected to mirror.elsewhere.example; not followed",
       false, 1},
      {"server error", Answering(500), nullptr,
       "the download server answered with status 500", false, 1},
      {"not found", Answering(404), nullptr,
       "the download server answered with status 404", false, 1},
      {"huge length", Faulty(Fault::kClaimLength, size_t{5} << 30), nullptr,
       "the download is larger than the allowed 1073741824 bytes; refused", false, 1},
      {"body beyond the bound", Faulty(Fault::kNoLength, 0),
       [](jrn::updater::DownloadSpec* s) { s->max_bytes = 1024 * 1024; },
       "the download is larger than the allowed 1048576 bytes; refused", false, 1},
      {"stalls every time", Faulty(Fault::kStallAfter, 1000),
       [](jrn::updater::DownloadSpec* s) {
         // One stall on the first request plus one resume that also stalls gives 2 requests. The
         // part is kept for a later run.
         s->stall_timeout_s = 1;
         s->max_resumes = 1;
       },
       "the download broke off too often (no data for 1 s)", true, 2},
      {"cut every time", Faulty(Fault::kCutAfter, 1000),
       [](jrn::updater::DownloadSpec* s) { s->max_resumes = 2; },
       "the download broke off too often", true, 3},
      {"folder is a link", {},
       [&](jrn::updater::DownloadSpec* s) {
         // "linked" points at the outside folder. The destination under it must be refused before
         // any request, leaving outside/keep untouched.
         ASSERT_EQ(symlink(temp_.File("outside").c_str(), temp_.File("linked").c_str()), 0);
         s->dest_path = temp_.File("linked") + "/" + kName;
       },
       "is a symbolic link; refused", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearRequests();
    server_.SetUpdateFileFault(c.fault);
    jrn::updater::DownloadSpec spec = Spec();
    if (c.adjust) c.adjust(&spec);
    const jrn::updater::DownloadOutcome outcome = Download(spec);
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_NE(outcome.error.find(c.error), std::string::npos) << outcome.error;
    // PackageRanges records one entry per request, so its size counts the requests made.
    EXPECT_EQ(PackageRanges().size(), c.requests);
    EXPECT_EQ(Exists(spec.dest_path), c.part_kept);
    if (!c.part_kept) {
      EXPECT_FALSE(Exists(jrn::updater::DownloadSideFile(spec.dest_path)));
    }
    EXPECT_EQ(ReadFileBytes(outside), "keep");
    // Whatever a case left behind is removed so it cannot be resumed by the next case.
    jrn::updater::DiscardDownload(spec.dest_path);
  }
}

// Each response is cut after 5000 bytes. With max_resumes 1, two requests keep 5000 + 5000 = 10000
// bytes. The next run, with faults off, resumes from there with a single request.
TEST_F(DownloadTest, KeptPartAfterCutsIsResumedByTheNextRun) {
  server_.SetUpdateFileFault(Faulty(Fault::kCutAfter, 5000));
  jrn::updater::DownloadSpec spec = Spec();
  spec.max_resumes = 1;
  ASSERT_FALSE(Download(spec).ok);
  EXPECT_EQ(ReadFileBytes(Dest()), package_.substr(0, 10000));
  server_.ClearRequests();
  server_.SetUpdateFileFault({});
  const jrn::updater::DownloadOutcome outcome = Download(spec);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(ReadFileBytes(Dest()), package_);
  EXPECT_EQ(PackageRanges(), std::vector<std::string>{"bytes=10000-"});
}

// Symbolic links planted at the destination and at its side file point outside the folder. The
// download must replace them with a regular file and leave their targets untouched.
TEST_F(DownloadTest, PlantedLinksAreRemovedNotFollowed) {
  const std::string victim = temp_.Write("outside/victim", "keep");
  const std::string victim_url = temp_.Write("outside/victim_url", "keep");
  std::string error;
  ASSERT_TRUE(jrn::updater::PreparePrivateFolder(Folder(), &error)) << error;
  ASSERT_EQ(symlink(victim.c_str(), Dest().c_str()), 0);
  ASSERT_EQ(symlink(victim_url.c_str(), jrn::updater::DownloadSideFile(Dest()).c_str()), 0);
  const jrn::updater::DownloadOutcome outcome = Download(Spec());
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(ReadFileBytes(victim), "keep");
  EXPECT_EQ(ReadFileBytes(victim_url), "keep");
  struct stat info{};
  ASSERT_EQ(lstat(Dest().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(ReadFileBytes(Dest()), package_);
}

// A file size limit makes write(2) fail the way a full disk does; in a
// child, so the limit stays there.
TEST_F(DownloadTest, WriteFailureEndsWithPlainErrorAndNoFile) {
  // The child sends its result as "ok|failed", the error and "file|no file" joined by "|" through
  // the pipe, since the file size limit must not touch the parent.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    // With SIGXFSZ ignored, writing past the limit makes write fail with an error instead of
    // killing the child.
    signal(SIGXFSZ, SIG_IGN);
    // The limit of 524288 bytes per file makes writing the package fail partway.
    rlimit limit{512 * 1024, 512 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::atomic<bool> cancel{false};
    const jrn::updater::DownloadOutcome outcome = jrn::updater::DownloadPackage(Spec(), {}, cancel);
    const std::string report = std::string(outcome.ok ? "ok" : "failed") + "|" +
                               outcome.error + "|" + (Exists(Dest()) ? "file" : "no file");
    (void)!write(pipe_fds[1], report.data(), report.size());
    // _exit ends the child without running the test framework's exit handlers a second time.
    _exit(0);
  }
  // The parent must close its copy of the write end, or read would never see end-of-file after the
  // child exits.
  close(pipe_fds[1]);
  std::string report;
  char buffer[512];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0) report.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(report, "failed|the file is larger than this system allows|no file");
}

// The server stalls after 65536 bytes, so the download is still running when the first report with
// data sets the flag. The file and its side file must both be gone afterwards.
TEST_F(DownloadTest, CancelMidwayDeletesTheFile) {
  server_.SetUpdateFileFault(Faulty(Fault::kStallAfter, 64 * 1024));
  std::atomic<bool> cancel{false};
  uint64_t seen = 0;
  const jrn::updater::DownloadOutcome outcome = jrn::updater::DownloadPackage(
      Spec(),
      [&](const jrn::updater::DownloadProgress& p) {
        seen = p.received;
        if (p.received > 0) cancel = true;
      },
      cancel);
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(outcome.error, "the download was cancelled");
  EXPECT_GT(seen, 0u);
  EXPECT_FALSE(Exists(Dest()));
  EXPECT_FALSE(Exists(jrn::updater::DownloadSideFile(Dest())));
}

}  // namespace
}  // namespace jrn::test
