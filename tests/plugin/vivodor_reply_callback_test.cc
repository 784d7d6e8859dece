/*
 * Checks how VivOdorReplyCallback routes a reply. A reply reaches a handler only when its user
 * value equals the one ReplyUserValue gives for a handler registered with RegisterReplyHandler.
 * The type and bytes pass through unchanged, and lengths that cannot describe the buffer drop the
 * call. After UnregisterReplyHandler, the same value reaches nothing.
 */
#include "Launcher/Logic/VivOdorReplyCallback.h"

#include <gtest/gtest.h>

#include "tests/plugin/plugin_test_support.h"

namespace {

using plugin_test::ReplyRecorder;

TEST(VivOdorReplyCallbackTest, OnlyARegisteredNonZeroUserValueIsServed) {
  ReplyRecorder registered, unregistered;
  RegisterReplyHandler(&registered);
  const uint64_t own = ReplyUserValue(&registered);

  struct Case {
    const char* name;
    uint64_t user_value;
    bool delivered;
  } cases[] = {
      {"zero", 0, false},
      {"low 32 bits zero", own & 0xFFFFFFFF00000000ull, false},
      {"low 32 bits zero, high bits set", 0x1234567800000000ull, false},
      {"no handler at that address", ReplyUserValue(&unregistered), false},
      {"the registered handler", own, true},
  };
  // The count is cumulative: each case adds at most one reply, and only the final case adds one.
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VivOdorReplyCallback(1002, "{}", 2, c.user_value);
    if (c.delivered) ++expected;
    EXPECT_EQ(registered.replies().size(), expected);
    EXPECT_TRUE(unregistered.replies().empty());
  }
  UnregisterReplyHandler(&registered);
  // The user value that was served before is ignored once its handler is unregistered.
  VivOdorReplyCallback(1002, "{}", 2, own);
  EXPECT_EQ(registered.replies().size(), expected);
}

TEST(VivOdorReplyCallbackTest, PassesTypeAndBytesUnchanged) {
  ReplyRecorder handler;
  RegisterReplyHandler(&handler);
  // 11 JSON bytes, a NUL and "tail" make 16, so the data must keep bytes past the NUL.
  const std::string bytes("{\"bus\":\"b\"}\0tail", 16);
  VivOdorReplyCallback(1003, bytes.data(), static_cast<int32_t>(bytes.size()),
                       ReplyUserValue(&handler));
  VivOdorReplyCallback(4242, "x", 1, ReplyUserValue(&handler));
  UnregisterReplyHandler(&handler);

  ASSERT_EQ(handler.replies().size(), 2u);
  EXPECT_EQ(handler.replies()[0].type, 1003);
  EXPECT_EQ(handler.replies()[0].data, bytes);
  // Other types are the window's to reject, not the callback's.
  EXPECT_EQ(handler.replies()[1].type, 4242);
}

TEST(VivOdorReplyCallbackTest, ImpossibleLengthsAreIgnored) {
  ReplyRecorder handler;
  RegisterReplyHandler(&handler);
  VivOdorReplyCallback(1002, "abc", -1, ReplyUserValue(&handler));
  VivOdorReplyCallback(1002, nullptr, 5, ReplyUserValue(&handler));
  // A negative length and a null buffer with length 5 are dropped; a null buffer with length 0 is
  // delivered as empty data.
  VivOdorReplyCallback(1002, nullptr, 0, ReplyUserValue(&handler));
  UnregisterReplyHandler(&handler);
  ASSERT_EQ(handler.replies().size(), 1u);
  EXPECT_EQ(handler.replies()[0].data, "");
}

}  // namespace
