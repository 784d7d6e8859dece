/*
 * Checks CMiniDump::MakeDumpPath: the folder gets Data/Dumps/ appended, then the executable, "._",
 * version, "_", channel, "_", seconds and ".dmp", and the returned count is the path's length.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/Utils/MiniDump.h"

namespace {

TEST(MiniDumpPathTest, FollowsTheNamingRule) {
  char path[256];
  size_t n = CMiniDump::MakeDumpPath(path, sizeof(path), "/opt/app/",
                                     "DovuVuzi", "1.0.0.1419", "nb01",
                                     1700000000);
  EXPECT_EQ(std::string(path, n),
            "/opt/app/Data/Dumps/DovuVuzi._1.0.0.1419_nb01_1700000000.dmp");
}

TEST(MiniDumpPathTest, EmptyPartsKeepTheirSeparators) {
  char path[256];
  // Empty version and channel keep all three underscores, so "x", "", "" and 0 give "x.___0.dmp".
  size_t n = CMiniDump::MakeDumpPath(path, sizeof(path), "/a/", "x", "", "", 0);
  EXPECT_EQ(std::string(path, n), "/a/Data/Dumps/x.___0.dmp");
}

// A path longer than the buffer gives 0 and an empty string, never a cut path.
TEST(MiniDumpPathTest, APathThatDoesNotFitIsRefused) {
  char path[40];
  EXPECT_EQ(CMiniDump::MakeDumpPath(path, sizeof(path), "/a/long/folder/",
                                    "DovuVuzi", "1.0.0.1419", "nb01",
                                    1700000000),
            0u);
  EXPECT_STREQ(path, "");
}

}  // namespace
