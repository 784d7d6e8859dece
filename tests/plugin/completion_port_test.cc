/*
 * Tests a completion port's queue: packets posted with a byte count, key and overlapped pointer
 * come out first in, first out with those fields; Get on an empty port fails after its timeout
 * with errno ETIMEDOUT; Close wakes blocked getters and refuses new posts, while packets queued
 * before it can still be taken.
 */
#include "platform/os/completion_port.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using jrn::platform::CompletionPacket;
using jrn::platform::CompletionPort;
using jrn::platform::INFINITE;

TEST(CompletionPortTest, PacketsComeOutInOrderWithTheirFields) {
  CompletionPort port;
  int marker = 0;
  ASSERT_TRUE(port.Post(0, 1, nullptr));
  ASSERT_TRUE(port.Post(7, 0, &marker));
  CompletionPacket packet;
  ASSERT_TRUE(port.Get(&packet, INFINITE));
  EXPECT_EQ(packet.key, 1u);
  // A zero timeout still succeeds because the second packet is already queued.
  ASSERT_TRUE(port.Get(&packet, 0));
  EXPECT_EQ(packet.bytes, 7u);
  EXPECT_EQ(packet.key, 0u);
  EXPECT_EQ(packet.overlapped, &marker);
  EXPECT_EQ(port.pending(), 0u);
}

TEST(CompletionPortTest, EmptyPortTimesOut) {
  CompletionPort port;
  CompletionPacket packet;
  EXPECT_FALSE(port.Get(&packet, 1));
  EXPECT_EQ(errno, ETIMEDOUT);
}

TEST(CompletionPortTest, ClosingWakesWaitersAndRefusesPosts) {
  CompletionPort port;
  bool result = true;
  std::thread waiter([&] {
    CompletionPacket packet;
    result = port.Get(&packet, INFINITE);
  });
  port.Close();
  waiter.join();
  EXPECT_FALSE(result);
  EXPECT_FALSE(port.Post(0, 1, nullptr));
}

TEST(CompletionPortTest, QueuedPacketsAreStillTakenAfterClose) {
  CompletionPort port;
  port.Post(0, 5, nullptr);
  port.Close();
  CompletionPacket packet;
  ASSERT_TRUE(port.Get(&packet, INFINITE));
  EXPECT_EQ(packet.key, 5u);
  // Once the queue is drained after Close, even an infinite Get returns false rather than
  // blocking.
  EXPECT_FALSE(port.Get(&packet, INFINITE));
}

}  // namespace
