// The reporter's kept reports on real files: dump names, the header check
// against cut and hostile dumps, listing past planted links, notes and the
// caps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BugReport/report_store.h"
#include "BugReport/reporter_args.h"
#include "BugReport/reporter_settings.h"
#include "Common/Utils/KeptCrashReports.h"
#include "tests/crash/report_test_dumps.h"
#include "tests/support/temp_dir.h"

namespace jrn::bugreport {
namespace {

namespace fs = std::filesystem;
using jrn::test::DumpFileName;
using jrn::test::ReadFileBytes;
using jrn::test::WellFormedDump;

// Each row pairs a name with ParseDumpName's expected result. The rows show the version ending at
// the first underscore after "._" and the last underscore splitting the channel from the seconds,
// so a channel may hold underscores or be empty; a suffix after .dmp, a non-digit or empty time,
// an empty executable or version, a missing "._" or a 13-digit time is refused.
TEST(DumpNameTest, ReadsTheHandlersNamesAndNothingElse) {
  struct Case {
    const char* name;
    bool ok;
    const char* executable;
    const char* version;
    const char* channel;
    int64_t seconds;
  } cases[] = {
      {"DovuVuzi._1.0.0.1419_nb01_1797188082.dmp", true, "DovuVuzi", "1.0.0.1419", "nb01",
       1797188082},
      {"DovuVuzi._1.0_chan_with_parts_5.dmp", true, "DovuVuzi", "1.0", "chan_with_parts", 5},
      {"DovuVuzi._1.0__7.dmp", true, "DovuVuzi", "1.0", "", 7},
      {"DovuVuzi._1.0.0.1419_nb01_1797188082.dmp.part", false, "", "", "", 0},
      {"DovuVuzi._1.0.0.1419_nb01_1797188082.dmp.send", false, "", "", "", 0},
      {"DovuVuzi._1.0.0.1419_nb01_17971x8082.dmp", false, "", "", "", 0},
      {"DovuVuzi._1.0.0.1419_nb01_.dmp", false, "", "", "", 0},
      {"DovuVuzi._1.0.0.1419.dmp", false, "", "", "", 0},
      {"DovuVuzi_1.0_nb01_5.dmp", false, "", "", "", 0},
      {"._1.0_nb01_5.dmp", false, "", "", "", 0},
      {"DovuVuzi.__nb01_5.dmp", false, "", "", "", 0},
      {".dmp", false, "", "", "", 0},
      {"DovuVuzi._1.0_nb01_1234567890123.dmp", false, "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DumpName name;
    // ASSERT ends the test on a wrong return, so the field checks never read a DumpName that
    // failed to parse.
    ASSERT_EQ(ParseDumpName(c.name, &name), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(name.executable, c.executable);
    EXPECT_EQ(name.version, c.version);
    EXPECT_EQ(name.channel, c.channel);
    EXPECT_EQ(name.seconds, c.seconds);
  }
}

// Starts from a dump that passes, then damages one thing per case and expects refusal with a
// fragment of the reason in |error|.
TEST(DumpCheckTest, CutOrHostileDumpsAreRefusedWithTheReason) {
  const std::string good = WellFormedDump();
  std::string error;
  ASSERT_TRUE(CheckDumpBytes(good, &error)) << error;

  // Overwrites four bytes of a copy; the rows treat 8 as the stream count, 12 as the directory
  // RVA, and 32 + 4 and 32 + 8 as the first entry's size and offset.
  auto with_u32 = [&good](size_t at, uint32_t value) {
    std::string bytes = good;
    jrn::test::PutU32(&bytes, at, value);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty", "", "cut short"},
      {"half a header", good.substr(0, 20), "cut short"},
      {"no signature", with_u32(0, 0x12345678), "MDMP"},
      {"no streams", with_u32(8, 0), "stream count"},
      {"four billion streams", with_u32(8, 0xFFFFFFFF), "stream count"},
      {"directory past the end", with_u32(12, 0xFFFFFFF0), "directory past"},
      {"last stream cut", good.substr(0, good.size() - 1), "stream past"},
      {"stream size overflowing", with_u32(32 + 4, 0xFFFFFFFF), "stream past"},
      {"stream offset overflowing", with_u32(32 + 8, 0xFFFFFFFF), "stream past"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared each time, so a message from an earlier case cannot satisfy this case's find.
    error.clear();
    EXPECT_FALSE(CheckDumpBytes(c.bytes, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

class ReportFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder_); }

  // Returns the written path, so a caller can resize the file or compare its bytes afterwards.
  std::string Dump(int64_t seconds, const std::string& bytes = WellFormedDump()) {
    return dir_.Write("Data/Dumps/" + DumpFileName(seconds), bytes);
  }
  // A failed listing is recorded through EXPECT, and whatever ListDumps filled is still returned
  // as names in its order.
  std::vector<std::string> Listed() {
    std::vector<StoredDump> dumps;
    std::string error;
    EXPECT_TRUE(ListDumps(folder_, &dumps, &error)) << error;
    std::vector<std::string> names;
    for (const StoredDump& dump : dumps) names.push_back(dump.file_name);
    return names;
  }

  jrn::test::TempDir dir_;
  // Declared after dir_, so dir_ exists when this initialiser reads its path; the tests join names
  // straight onto it, so it ends with a slash and names the same folder Dump writes into.
  const std::string folder_ = DumpsFolderOf(dir_.path() + "/");
};

TEST_F(ReportFolderTest, ReadDumpTakesAWholeDumpAndRefusesTheRest) {
  const std::string good = Dump(100);
  std::string bytes, error;
  ASSERT_TRUE(ReadDump(good, &bytes, &error)) << error;
  EXPECT_EQ(bytes, WellFormedDump());

  // Far beyond what the writer makes: refused from its size alone, kept.
  const std::string huge = Dump(101, "");
  // truncate makes a sparse file one byte over kMaxDumpBytes without writing it; the final check
  // shows the refusal left it at that size.
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kMaxDumpBytes + 1)), 0);
  const std::string cut = Dump(102, WellFormedDump().substr(0, 50));
  const std::string link = folder_ + DumpFileName(103);
  // Bytes that differ from the usual dump, so the check at the end shows reading through the link
  // changed nothing at its target.
  const std::string secret = dir_.Write("secret.dmp", WellFormedDump(1, 8, 's'));
  ASSERT_EQ(symlink(secret.c_str(), link.c_str()), 0);
  const std::string fifo = folder_ + DumpFileName(104);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string path;
    const char* reason;
  } cases[] = {
      {"huge", huge, "too large"},
      {"cut", cut, "cut short"},
      {"planted link", link, "link"},
      {"fifo (would block a plain open)", fifo, "not a regular file"},
      {"missing", folder_ + DumpFileName(105), "No such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    error.clear();
    // A fifo is created in the folder, so the refusal must not depend on opening it; the missing
    // case expects the system's ENOENT text.
    EXPECT_FALSE(ReadDump(c.path, &bytes, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  EXPECT_EQ(fs::file_size(huge), kMaxDumpBytes + 1);
  EXPECT_EQ(ReadFileBytes(secret), WellFormedDump(1, 8, 's'));
}

// Written as 300, 100, 200, so an order by writing time would fail; the expected 100, 200, 300
// follows the seconds in the names.
TEST_F(ReportFolderTest, ListingSkipsLinksFoldersAndPartsOldestFirst) {
  Dump(300);
  Dump(100);
  Dump(200);
  dir_.Write("Data/Dumps/" + DumpFileName(400) + ".part", WellFormedDump());
  dir_.Write("Data/Dumps/notes.txt", "x");
  fs::create_directory(folder_ + DumpFileName(500));
  const std::string outside = dir_.Write("outside.dmp", WellFormedDump());
  ASSERT_EQ(symlink(outside.c_str(), (folder_ + DumpFileName(600)).c_str()), 0);
  // The note goes beside the dump as its .send file and turns queued on for 200 only.
  ASSERT_TRUE(WriteNote(folder_ + DumpFileName(200), ReportNote{"c", 1}));

  std::vector<StoredDump> dumps;
  std::vector<std::string> skipped;
  std::string error;
  ASSERT_TRUE(ListDumps(folder_, &dumps, &error, &skipped)) << error;
  ASSERT_EQ(dumps.size(), 3u);
  EXPECT_EQ(dumps[0].file_name, DumpFileName(100));
  EXPECT_EQ(dumps[1].file_name, DumpFileName(200));
  EXPECT_EQ(dumps[2].file_name, DumpFileName(300));
  EXPECT_FALSE(dumps[0].queued);
  EXPECT_TRUE(dumps[1].queued);
  EXPECT_EQ(dumps[2].size, WellFormedDump().size());
  // Only the folder and the link are counted as skipped; the .part file and notes.txt are left out
  // silently.
  EXPECT_EQ(skipped.size(), 2u);  // the folder and the link
}

// With Data/Dumps replaced by a link, listing fails naming the link, and caps of 0 dumps and 0
// bytes, which could remove every dump, remove nothing behind it.
TEST_F(ReportFolderTest, ADumpsFolderThatIsALinkIsNotRead) {
  const std::string elsewhere = dir_.path() + "/elsewhere/";
  fs::create_directories(elsewhere);
  dir_.Write("elsewhere/" + DumpFileName(1), WellFormedDump());
  fs::remove_all(folder_);
  ASSERT_EQ(symlink(elsewhere.c_str(), dir_.File("Data/Dumps").c_str()), 0);
  std::vector<StoredDump> dumps;
  std::string error;
  EXPECT_FALSE(ListDumps(folder_, &dumps, &error));
  EXPECT_NE(error.find("link"), std::string::npos) << error;
  EXPECT_TRUE(EnforceCaps(folder_, 0, 0).empty());
  EXPECT_TRUE(fs::exists(elsewhere + DumpFileName(1)));
}

// Every case rewrites the same note; the comment returns byte for byte, newlines, CR and
// backslashes included, and only the over-long one is cut to kMaxCommentBytes.
TEST_F(ReportFolderTest, NotesKeepHostileCommentsAsText) {
  const std::string dump = Dump(100);
  struct Case {
    const char* what;
    std::string comment;
    std::string expected;
  } cases[] = {
      {"plain", "it crashed when I clicked", "it crashed when I clicked"},
      {"lines that look like keys", "a\ntime=5\ncomment=x\r\n", "a\ntime=5\ncomment=x\r\n"},
      {"backslashes", "C:\\path\\n not a break", "C:\\path\\n not a break"},
      {"too long", std::string(kMaxCommentBytes + 500, 'x'), std::string(kMaxCommentBytes, 'x')},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteNote(dump, ReportNote{c.comment, 1797188082}));
    ReportNote note;
    ASSERT_TRUE(ReadNote(dump, &note));
    EXPECT_EQ(note.comment, c.expected);
    EXPECT_EQ(note.chosen_at, 1797188082);
  }
  // A note planted as a link is neither read nor written through.
  const std::string other = Dump(200);
  const std::string target = dir_.Write("target.txt", "time=1\ncomment=planted\n");
  // A link in the note's place: ReadNote refuses it, and WriteNote still succeeds while leaving
  // the link's target as it was.
  ASSERT_EQ(symlink(target.c_str(), (other + ".send").c_str()), 0);
  ReportNote note;
  EXPECT_FALSE(ReadNote(other, &note));
  EXPECT_TRUE(WriteNote(other, ReportNote{"mine", 2}));
  EXPECT_EQ(ReadFileBytes(target), "time=1\ncomment=planted\n");
}

// Seconds 1 to kMaxKeptDumps + 2 is two over the count cap; a link with seconds 0 would be older
// still.
TEST_F(ReportFolderTest, CapsRemoveTheOldestButNeverTheShownOneOrALink) {
  for (int i = 1; i <= static_cast<int>(kMaxKeptDumps) + 2; ++i) Dump(i);
  ASSERT_TRUE(WriteNote(folder_ + DumpFileName(1), ReportNote{"", 1}));
  const std::string outside = dir_.Write("outside.dmp", WellFormedDump());
  ASSERT_EQ(symlink(outside.c_str(), (folder_ + DumpFileName(0)).c_str()), 0);

  // The oldest is the one on screen: the next two go instead.
  const auto removed = EnforceCaps(folder_, kMaxKeptDumps, kMaxKeptBytes, folder_ + DumpFileName(1));
  EXPECT_EQ(removed, (std::vector<std::string>{folder_ + DumpFileName(2), folder_ + DumpFileName(3)}));
  EXPECT_EQ(Listed().size(), kMaxKeptDumps);
  EXPECT_TRUE(fs::exists(folder_ + DumpFileName(1) + ".send"));
  // The link is neither removed nor followed: its target still holds the same bytes.
  EXPECT_TRUE(fs::is_symlink(folder_ + DumpFileName(0)));
  EXPECT_EQ(ReadFileBytes(outside), WellFormedDump());

  // The byte cap: three dumps of 30 MiB (sparse) where 64 MiB are kept.
  for (int i = 1; i <= static_cast<int>(kMaxKeptDumps) + 2; ++i) RemoveReport(folder_ + DumpFileName(i));
  // Three 30 MiB files make 90 MiB; removing the oldest, 50, leaves 60 MiB, within the 64 MiB the
  // comment above gives.
  for (int i = 50; i < 53; ++i) ASSERT_EQ(truncate(Dump(i).c_str(), 30 << 20), 0);
  EnforceCaps(folder_, kMaxKeptDumps, kMaxKeptBytes);
  EXPECT_EQ(Listed(), (std::vector<std::string>{DumpFileName(51), DumpFileName(52)}));

  // A note whose dump went is removed with the next pass.
  dir_.Write("Data/Dumps/" + DumpFileName(7) + ".send", "time=1\n");
  EnforceCaps(folder_, kMaxKeptDumps, kMaxKeptBytes);
  EXPECT_FALSE(fs::exists(folder_ + DumpFileName(7) + ".send"));
}

// What makes the launcher start the reporter at its next start.
TEST_F(ReportFolderTest, OnlyARealDumpCountsAsAKeptReport) {
  // A part file, a note, a folder with a dump's name and a link to a dump all leave the answer
  // false; only the regular dump written by Dump(4) turns it true.
  EXPECT_FALSE(HasKeptCrashReports(folder_));
  dir_.Write("Data/Dumps/" + DumpFileName(1) + ".part", WellFormedDump());
  dir_.Write("Data/Dumps/" + DumpFileName(1) + ".send", "time=1\n");
  fs::create_directory(folder_ + DumpFileName(2));
  const std::string outside = dir_.Write("outside.dmp", WellFormedDump());
  ASSERT_EQ(symlink(outside.c_str(), (folder_ + DumpFileName(3)).c_str()), 0);
  EXPECT_FALSE(HasKeptCrashReports(folder_));
  Dump(4);
  EXPECT_TRUE(HasKeptCrashReports(folder_));
  // A dumps folder that is a link counts for nothing.
  const std::string moved = dir_.path() + "/moved";
  // The dump moves with the folder, so the later false comes from the link, not from an empty
  // folder; a missing folder is false too.
  fs::rename(dir_.File("Data/Dumps"), moved);
  ASSERT_EQ(symlink(moved.c_str(), dir_.File("Data/Dumps").c_str()), 0);
  EXPECT_FALSE(HasKeptCrashReports(folder_));
  EXPECT_FALSE(HasKeptCrashReports(dir_.path() + "/missing/"));
}

// Redirects the settings files into dir/crash; the choice round-trips, and the client id is 32
// characters and the same on a second call.
TEST(ReporterSettingsTest, ChoicesAndIdKeepAndPlantedLinksAreNotRead) {
  jrn::test::TempDir dir;
  settings::SetFolderForTesting(dir.File("crash"));
  EXPECT_FALSE(settings::AlwaysSend());
  settings::SetAlwaysSend(true);
  EXPECT_TRUE(settings::AlwaysSend());
  settings::SetAlwaysSend(false);
  EXPECT_FALSE(settings::AlwaysSend());
  const std::string id = settings::ClientId();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(settings::ClientId(), id);

  // Links planted in place of both files: neither is believed, and what
  // they point at is left as it was.
  const std::string yes = dir.Write("yes", "1\n");
  const std::string other_id = dir.Write("other_id", "ffffffffffffffffffffffffffffffff\n");
  fs::remove(dir.File("crash/always_send"));
  fs::remove(dir.File("crash/client_id"));
  ASSERT_EQ(symlink(yes.c_str(), dir.File("crash/always_send").c_str()), 0);
  ASSERT_EQ(symlink(other_id.c_str(), dir.File("crash/client_id").c_str()), 0);
  // The planted "1" is not believed, and a fresh 32-character id replaces the planted one while
  // both targets keep their bytes.
  EXPECT_FALSE(settings::AlwaysSend());
  const std::string fresh = settings::ClientId();
  EXPECT_EQ(fresh.size(), 32u);
  EXPECT_NE(fresh, "ffffffffffffffffffffffffffffffff");
  EXPECT_EQ(ReadFileBytes(other_id), "ffffffffffffffffffffffffffffffff\n");
  EXPECT_EQ(ReadFileBytes(yes), "1\n");
  // Undoes the override before |dir| is removed at the end of the test.
  settings::SetFolderForTesting("");
}

// A missing name falls back to DovuVuzi, and --send-kept may stand alone or before the name;
// paths, "..", an empty name, unknown options, a newline, 300 characters and an extra argument are
// refused.
TEST(ReporterArgsTest, OnlyAPlainExecutableNameIsTaken) {
  struct Case {
    std::vector<std::string> argv;
    bool ok;
    const char* executable;
    bool send_kept;
  } cases[] = {
      {{"BugReport", "DovuVuzi"}, true, "DovuVuzi", false},
      {{"BugReport"}, true, "DovuVuzi", false},
      {{"BugReport", "--send-kept", "DovuVuzi"}, true, "DovuVuzi", true},
      {{"BugReport", "--send-kept"}, true, "DovuVuzi", true},
      {{"BugReport", "../../bin/sh"}, false, "", false},
      {{"BugReport", "/usr/bin/xterm"}, false, "", false},
      {{"BugReport", ".."}, false, "", false},
      {{"BugReport", ""}, false, "", false},
      {{"BugReport", "--other"}, false, "", false},
      {{"BugReport", "a\nb"}, false, "", false},
      {{"BugReport", std::string(300, 'a')}, false, "", false},
      {{"BugReport", "DovuVuzi", "extra"}, false, "", false},
  };
  for (const Case& c : cases) {
    // At most 20 characters of the first argument, so the 300-character case keeps the trace
    // short.
    SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1].substr(0, 20) : "(none)");
    ReporterArgs args;
    std::string error;
    ASSERT_EQ(ParseReporterArgs(c.argv, &args, &error), c.ok) << error;
    // Every refusal must come with a non-empty reason.
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(args.executable, c.executable);
    EXPECT_EQ(args.send_kept, c.send_kept);
  }
}

}  // namespace
}  // namespace jrn::bugreport
