// The per-user records the launcher and its updater share: the start
// record, deferral and the waiting update, read back from damaged, hostile
// and linked files as "nothing recorded".
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include "Common/Utils/UpdateState.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using update_state::StartRecord;

class UpdateStateRecordsTest : public ::testing::Test {
 protected:
  // update_state's records are pointed at a fresh folder under the temp dir so the tests never
  // touch real ones. TearDown passes an empty path to undo this.
  void SetUp() override { update_state::SetFolderForTesting(dir_.File("state")); }
  void TearDown() override { update_state::SetFolderForTesting(""); }

  // Writes raw text straight into a record file, bypassing update_state's writers, so damaged
  // contents reach the readers.
  void WriteRecord(const std::string& name, const std::string& text) {
    dir_.Write("state/" + name, text);
  }

  // A process id that no longer runs.
  static pid_t DeadPid() {
    // The child exits at once and waitpid reaps it, so its pid names no running process unless the
    // system reuses it.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
  }

  jrn::test::TempDir dir_;
};

TEST_F(UpdateStateRecordsTest, TheStartRecordTellsAnUnfinishedStartFromItsOwnAndAFinishedOne) {
  update_state::MarkStartPending("1.0.0.1");
  StartRecord record = update_state::ReadStartRecord();
  EXPECT_EQ(record.state, StartRecord::kPending);
  EXPECT_EQ(record.pid, static_cast<long>(getpid()));
  EXPECT_EQ(record.version, "1.0.0.1");
  // A pending record holding this process's own pid does not count as an unfinished earlier start.
  EXPECT_FALSE(update_state::PreviousStartUnfinished()) << "this process's own start";

  update_state::MarkStarted("1.0.0.1");
  EXPECT_EQ(update_state::ReadStartRecord().state, StartRecord::kStarted);

  // In the table below, pending with a dead pid is unfinished, while started with a dead pid is
  // not. Pid 1 is alive, so its pending record is not unfinished. Zero, negative, non-numeric and
  // oversized pids, an unknown or missing state, empty text and binary text all read as kNone.
  const std::string dead = std::to_string(DeadPid());
  struct Case {
    std::string text;
    StartRecord::State state;
    bool unfinished;
  } cases[] = {
      {"state=pending\npid=" + dead + "\nversion=1.0.0.1\n", StartRecord::kPending, true},
      {"state=started\npid=" + dead + "\nversion=1.0.0.1\n", StartRecord::kStarted, false},
      {"state=pending\npid=1\nversion=1.0.0.1\n", StartRecord::kPending, false},
      {"state=pending\npid=0\n", StartRecord::kNone, false},
      {"state=pending\npid=-5\n", StartRecord::kNone, false},
      {"state=pending\npid=12a\n", StartRecord::kNone, false},
      {"state=pending\npid=99999999999999999999999\n", StartRecord::kNone, false},
      {"state=crashed\npid=" + dead + "\n", StartRecord::kNone, false},
      {"pid=" + dead + "\n", StartRecord::kNone, false},
      {"", StartRecord::kNone, false},
      {std::string("\0\xff\n=\n", 5), StartRecord::kNone, false},
  };
  // Each case overwrites the same start record, so no case depends on the one before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteRecord("start", c.text);
    EXPECT_EQ(update_state::ReadStartRecord().state, c.state);
    EXPECT_EQ(update_state::PreviousStartUnfinished(), c.unfinished);
  }

  update_state::ClearStartRecord();
  EXPECT_EQ(update_state::ReadStartRecord().state, StartRecord::kNone);
  // Clearing when no record exists is called as well, and it must not disturb anything.
  update_state::ClearStartRecord();  // nothing to clear
}

TEST_F(UpdateStateRecordsTest, ADeferralHoldsItsVersionOnlyAndUntilItsEnd) {
  EXPECT_FALSE(update_state::IsDeferred("1.0.0.9"));
  const long long before = std::time(nullptr);
  update_state::Defer("1.0.0.9");
  EXPECT_TRUE(update_state::IsDeferred("1.0.0.9"));
  EXPECT_FALSE(update_state::IsDeferred("1.0.0.10"));
  EXPECT_FALSE(update_state::IsDeferred(""));
  const long long until = update_state::DeferredUntil("1.0.0.9");
  // The end lies between the start time and now, each plus kDeferSeconds. So a Defer without a
  // second argument lasts kDeferSeconds.
  EXPECT_GE(until, before + update_state::kDeferSeconds);
  EXPECT_LE(until, static_cast<long long>(std::time(nullptr)) + update_state::kDeferSeconds);
  EXPECT_EQ(update_state::DeferredUntil("1.0.0.10"), 0);

  // A negative length puts the end in the past, so the deferral reads as over at once.
  update_state::Defer("1.0.0.9", -1);  // already over
  EXPECT_FALSE(update_state::IsDeferred("1.0.0.9"));
  // A value with a newline and a second key is refused, so it cannot plant its own version= line.
  update_state::Defer("1.0.0.9\nversion=2", 3600);  // not a version: not written
  EXPECT_FALSE(update_state::IsDeferred("1.0.0.9\nversion=2"));

  // Hand-written records with a non-numeric end, no end or no version all read as not deferred.
  for (const std::string& text : {std::string("version=1.0.0.9\nuntil=abc\n"),
                                  std::string("version=1.0.0.9\n"),
                                  std::string("until=99999999999\n")}) {
    SCOPED_TRACE(text);
    WriteRecord("deferred", text);
    EXPECT_FALSE(update_state::IsDeferred("1.0.0.9"));
  }
  update_state::Defer("1.0.0.9");
  update_state::ClearDeferral();
  EXPECT_FALSE(update_state::IsDeferred("1.0.0.9"));
}

TEST_F(UpdateStateRecordsTest, OnlyAPlainVersionWaits) {
  EXPECT_EQ(update_state::WaitingUpdate(), "");
  update_state::SetWaitingUpdate("1.0.0.9");
  EXPECT_EQ(update_state::WaitingUpdate(), "1.0.0.9");
  // Each round first stores a good version. A refused value leaves that version in place rather
  // than clearing it.
  for (const char* hostile : {"1.0.0.10 -url:x", "../1", "1.0\n2", "", "1.0.0.9;rm"}) {
    SCOPED_TRACE(hostile);
    update_state::SetWaitingUpdate("1.0.0.9");
    update_state::SetWaitingUpdate(hostile);
    EXPECT_EQ(update_state::WaitingUpdate(), "1.0.0.9");
  }
  // The same values written straight into the file read back as nothing, and so does a trailing
  // carriage return.
  for (const char* hostile : {"1.0.0.10 -url:x", "../1", "", "1.0.0.9;rm", "1.0.0.9\r"}) {
    SCOPED_TRACE(hostile);
    WriteRecord("waiting", std::string("version=") + hostile + "\n");
    EXPECT_EQ(update_state::WaitingUpdate(), "");
  }
  // A 65-character version of digits reads as nothing, so length alone can reject a record.
  WriteRecord("waiting", "version=" + std::string(65, '1') + "\n");
  EXPECT_EQ(update_state::WaitingUpdate(), "");
  update_state::SetWaitingUpdate("1.0.0.9");
  update_state::ClearWaitingUpdate();
  EXPECT_EQ(update_state::WaitingUpdate(), "");
}

// A link planted in the folder is not followed to what it names.
TEST_F(UpdateStateRecordsTest, ALinkInPlaceOfARecordReadsAsNothing) {
  // Folder is called here so the state folder exists before the links are placed inside it.
  update_state::Folder();
  // The target holds valid-looking waiting and start contents, so a reader that followed the link
  // would return them.
  dir_.Write("elsewhere", "version=9.9.9.9\nstate=pending\npid=1\n");
  for (const char* name : {"waiting", "start"})
    fs::create_symlink(dir_.File("elsewhere"), dir_.File(std::string("state/") + name));
  EXPECT_EQ(update_state::WaitingUpdate(), "");
  EXPECT_EQ(update_state::ReadStartRecord().state, StartRecord::kNone);
  // Writing replaces the link itself; its target stays as it was.
  update_state::SetWaitingUpdate("1.0.0.9");
  EXPECT_EQ(update_state::WaitingUpdate(), "1.0.0.9");
  EXPECT_EQ(jrn::test::ReadFileBytes(dir_.File("elsewhere")),
            "version=9.9.9.9\nstate=pending\npid=1\n");
}

TEST_F(UpdateStateRecordsTest, TheFolderIsPrivate) {
  const std::string folder = update_state::Folder();
  EXPECT_EQ(folder.back(), '/');
  // Only the owner may read, write or enter the folder; no group or other bits are set.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
