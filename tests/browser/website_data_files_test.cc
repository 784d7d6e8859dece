// The files behind kept logins: the session cookie file (round trip, modes,
// damaged and hostile bytes) and the move of website data out of the cache
// folder, including a move cut short by a crash at each step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/engine/webkit/session_cookie_file.h"
#include "platform/engine/webkit/website_data_move.h"
#include "tests/support/temp_dir.h"

namespace jrn::engine {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

unsigned Mode(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(SessionCookieFileTest, RoundTripIsPrivateAndWhole) {
  TempDir dir;
  const std::vector<StoredCookie> cookies = {
      {"sid", "a=b; c", ".web.platform.test", "/", true, true, 1},
      {"", "only-value", "api.platform.test", "/api", false, false, 2},
      {"ünï", "çödé", "web.platform.test", "/x", false, true, 0},
  };
  const std::string file = dir.File("session-cookies");
  ASSERT_TRUE(WriteSessionCookieFile(file, cookies));
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_FALSE(fs::exists(file + ".new"));
  EXPECT_EQ(ReadSessionCookieFile(file), cookies);
  // Replaced whole, also by an empty list.
  ASSERT_TRUE(WriteSessionCookieFile(file, {}));
  EXPECT_TRUE(ReadSessionCookieFile(file).empty());
  EXPECT_TRUE(ReadSessionCookieFile(dir.File("missing")).empty());
  // A link is not followed.
  dir.Write("elsewhere", EncodeSessionCookies(cookies));
  fs::create_symlink(dir.File("elsewhere"), dir.File("link"));
  EXPECT_TRUE(ReadSessionCookieFile(dir.File("link")).empty());
}

TEST(SessionCookieFileTest, DamagedOrHostileBytesGiveFewerCookiesNeverOthers) {
  const StoredCookie good{"sid", "1", "web.platform.test", "/", false, false, 0};
  const std::string bytes = EncodeSessionCookies({good, good});
  std::vector<std::string> inputs = {
      "", "x", std::string(3, '\0'), std::string(100000, '\xff'),
      bytes.substr(0, bytes.size() / 2), bytes.substr(1),
      std::string(5 << 20, 'a'),  // past the size bound
  };
  for (size_t i = 0; i < bytes.size(); i += 7) {
    std::string flipped = bytes;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    inputs.push_back(flipped);
  }
  for (const std::string& input : inputs) {
    for (const StoredCookie& c : DecodeSessionCookies(input)) {
      EXPECT_FALSE(c.domain.empty());
      EXPECT_GE(c.same_site, 0);
      EXPECT_LE(c.same_site, 2);
      for (const std::string* s : {&c.name, &c.value, &c.domain, &c.path})
        for (unsigned char ch : *s) EXPECT_GE(ch, 0x20);
    }
  }
  // Cookies that could not be set as they are never leave or enter.
  const std::vector<StoredCookie> bad = {
      {"a", "b", "", "/", false, false, 0},
      {"a\r\nSet-Cookie: x", "b", "web.test", "/", false, false, 0},
      {"a", "b\x01", "web.test", "/", false, false, 0},
      {"a", "b", "web.test", "/", false, false, 7},
  };
  EXPECT_TRUE(DecodeSessionCookies(EncodeSessionCookies(bad)).empty());
  EXPECT_EQ(DecodeSessionCookies(EncodeSessionCookies({bad[0], good})).size(), 1u);
  // Another version of the file gives none.
  std::string other = bytes;
  other[0] = static_cast<char>(other[0] + 1);  // the version: the first four bytes
  EXPECT_TRUE(DecodeSessionCookies(other).empty());
}

// An earlier version's folder: website data beside the disk cache.
void LayOutOldFolder(const TempDir& dir) {
  dir.Write("cache/htmlcache/cookies.sqlite", "cookies");
  dir.Write("cache/htmlcache/session-cookies", "session");
  dir.Write("cache/htmlcache/localstorage/https_web.platform.test_0.localstorage", "ls");
  dir.Write("cache/htmlcache/databases/indexeddb/v1/https_web/IndexedDB.sqlite3", "idb");
  dir.Write("cache/htmlcache/WebKitCache/Version 16/Records/x", "cache");
  dir.Write("cache/htmlcache/hsts-storage.sqlite", "hsts");
  dir.Write("cache/outside", "not ours to copy");
  fs::create_symlink(dir.File("cache/outside"), dir.File("cache/htmlcache/planted-link"));
}

TEST(WebsiteDataMoveTest, DataMovesCacheStaysLinksAreNotFollowed) {
  TempDir dir;
  LayOutOldFolder(dir);
  const std::string from = dir.File("cache/htmlcache");
  const std::string to = dir.File("data/DovuVuzi/webdata");
  ASSERT_TRUE(MoveWebsiteData(from, to));

  EXPECT_EQ(ReadFileBytes(to + "/cookies.sqlite"), "cookies");
  EXPECT_EQ(ReadFileBytes(to + "/session-cookies"), "session");
  EXPECT_EQ(ReadFileBytes(to + "/localstorage/https_web.platform.test_0.localstorage"), "ls");
  EXPECT_EQ(ReadFileBytes(to + "/databases/indexeddb/v1/https_web/IndexedDB.sqlite3"), "idb");
  EXPECT_EQ(Mode(to), 0700u);
  EXPECT_EQ(Mode(to + "/databases/indexeddb"), 0700u);
  EXPECT_EQ(Mode(to + "/cookies.sqlite"), 0600u);
  EXPECT_FALSE(fs::exists(to + "/WebKitCache"));
  EXPECT_FALSE(fs::exists(to + "/hsts-storage.sqlite"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(to + "/planted-link")));
  EXPECT_FALSE(fs::exists(to + "/.moved-from-cache"));
  EXPECT_FALSE(fs::exists(to + ".moving"));

  // The old folder keeps the cache only; what the link named is untouched.
  EXPECT_FALSE(fs::exists(from + "/cookies.sqlite"));
  EXPECT_FALSE(fs::exists(from + "/databases"));
  EXPECT_EQ(ReadFileBytes(from + "/WebKitCache/Version 16/Records/x"), "cache");
  EXPECT_EQ(ReadFileBytes(from + "/hsts-storage.sqlite"), "hsts");
  EXPECT_EQ(ReadFileBytes(dir.File("cache/outside")), "not ours to copy");

  // Later starts change nothing.
  dir.Write("cache/htmlcache/cookies.sqlite", "an older version ran again");
  ASSERT_TRUE(MoveWebsiteData(from, to));
  EXPECT_EQ(ReadFileBytes(to + "/cookies.sqlite"), "cookies");
  EXPECT_EQ(ReadFileBytes(from + "/cookies.sqlite"), "an older version ran again");
}

// A crash at each step of the move, then the next start: nothing is lost
// and the data ends up in one place.
TEST(WebsiteDataMoveTest, ACrashMidMoveLosesNothing) {
  enum class CrashPoint { kMidCopy, kAfterRename };
  for (CrashPoint point : {CrashPoint::kMidCopy, CrashPoint::kAfterRename}) {
    SCOPED_TRACE(static_cast<int>(point));
    TempDir dir;
    LayOutOldFolder(dir);
    const std::string from = dir.File("cache/htmlcache");
    const std::string to = dir.File("data/webdata");
    if (point == CrashPoint::kMidCopy) {
      // Half a copy in the staging folder, the old data whole.
      dir.Write("data/webdata.moving/cookies.sqlite", "coo");
    } else {
      // The copy became the data folder; the old one was not yet emptied.
      dir.Write("data/webdata/cookies.sqlite", "cookies");
      dir.Write("data/webdata/localstorage/https_web.platform.test_0.localstorage", "ls");
      dir.Write("data/webdata/databases/indexeddb/v1/https_web/IndexedDB.sqlite3", "idb");
      dir.Write("data/webdata/session-cookies", "session");
      dir.Write("data/webdata/.moved-from-cache", "");
    }
    ASSERT_TRUE(MoveWebsiteData(from, to));
    EXPECT_EQ(ReadFileBytes(to + "/cookies.sqlite"), "cookies");
    EXPECT_EQ(ReadFileBytes(to + "/databases/indexeddb/v1/https_web/IndexedDB.sqlite3"), "idb");
    EXPECT_EQ(ReadFileBytes(to + "/localstorage/https_web.platform.test_0.localstorage"), "ls");
    EXPECT_FALSE(fs::exists(to + ".moving"));
    EXPECT_FALSE(fs::exists(to + "/.moved-from-cache"));
    EXPECT_FALSE(fs::exists(from + "/cookies.sqlite"));
    EXPECT_FALSE(fs::exists(from + "/localstorage"));
    EXPECT_TRUE(fs::exists(from + "/WebKitCache"));
  }
}

// A data folder made by this version (no marker) never lets the old folder
// be emptied; a copy that cannot be made leaves the old data in place.
TEST(WebsiteDataMoveTest, NothingIsRemovedWithoutACompleteCopy) {
  TempDir dir;
  LayOutOldFolder(dir);
  const std::string from = dir.File("cache/htmlcache");
  dir.Write("data/fresh/cookies.sqlite", "new");
  ASSERT_TRUE(MoveWebsiteData(from, dir.File("data/fresh")));
  EXPECT_EQ(ReadFileBytes(from + "/cookies.sqlite"), "cookies");
  EXPECT_EQ(ReadFileBytes(dir.File("data/fresh/cookies.sqlite")), "new");

  // A data folder that cannot be made (a file in its place).
  dir.Write("blocked", "a file where the folder should be");
  EXPECT_FALSE(MoveWebsiteData(from, dir.File("blocked/webdata")));
  EXPECT_EQ(ReadFileBytes(from + "/cookies.sqlite"), "cookies");
  EXPECT_EQ(ReadFileBytes(from + "/databases/indexeddb/v1/https_web/IndexedDB.sqlite3"), "idb");

  // Nothing to move: nothing is made.
  TempDir empty;
  empty.Write("cache/WebKitCache/x", "cache");
  ASSERT_TRUE(MoveWebsiteData(empty.File("cache"), empty.File("data")));
  EXPECT_FALSE(fs::exists(empty.File("data")));
  EXPECT_TRUE(MoveWebsiteData(empty.File("missing"), empty.File("data")));
}

}  // namespace
}  // namespace jrn::engine
