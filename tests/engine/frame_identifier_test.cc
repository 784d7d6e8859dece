#include "platform/engine/frame_identifier.h"

#include <gtest/gtest.h>

#include <set>

namespace jrn::engine {
namespace {

TEST(FrameIdentifierTest, FramesOfDifferentCreatorsWithEqualCountersStayDistinct) {
  // Measured: a main frame (1 << 32 | 1) and its first iframe (4 << 32 | 1).
  EXPECT_NE(FoldFrameIdentifier((1ull << 32) | 1), FoldFrameIdentifier((4ull << 32) | 1));
}

TEST(FrameIdentifierTest, IdentifiersAreDistinctAcrossRealisticRanges) {
  std::set<int32_t> seen;
  for (uint64_t process = 1; process < 64; ++process) {
    for (uint64_t counter = 1; counter < 200; ++counter) {
      EXPECT_TRUE(seen.insert(FoldFrameIdentifier((process << 32) | counter)).second)
          << process << ":" << counter;
    }
  }
}

TEST(FrameIdentifierTest, SmallIdentifiersWithoutAProcessPassUnchanged) {
  EXPECT_EQ(FoldFrameIdentifier(5), 5);
}

}  // namespace
}  // namespace jrn::engine
