/*
 * Tests BufferQueue through its public calls. Push appends a chunk and logs a line to stderr. Size
 * and chunk_count report byte and chunk totals. CopyAll hands back the concatenation in a buffer
 * the caller frees with std::free, and leaves the queue as it was. Clear drops every chunk and
 * returns how many there were.
 */
#include "base/buffer_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace jrn::base {
namespace {

// The length comes from CopyAll's return value and not from a terminator, because the data may
// contain NUL bytes; the buffer is then released with std::free.
std::string CopyAllText(const BufferQueue& q) {
  char* out = nullptr;
  const int64_t n = q.CopyAll(&out);
  EXPECT_GE(n, 0);
  std::string text(out, static_cast<size_t>(n));
  std::free(out);
  return text;
}

TEST(BufferQueueTest, PushKeepsOrderAndCounts) {
  BufferQueue q("resp");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(q.Push("hello ", 6));
  EXPECT_TRUE(q.Push("wor", 3));
  // This push carries an embedded NUL, so Size counts the bytes pushed (6 + 3 + 4 = 13) rather
  // than a string length.
  EXPECT_TRUE(q.Push(std::string("ld\0!", 4).data(), 4));
  EXPECT_EQ(q.Size(), 13u);
  EXPECT_EQ(q.chunk_count(), 3u);
  EXPECT_EQ(CopyAllText(q), std::string("hello world\0!", 13));
  // A second CopyAll returns the same bytes, because copying leaves the chunks in place.
  EXPECT_EQ(CopyAllText(q), std::string("hello world\0!", 13));  // chunks stay
  EXPECT_EQ(q.Clear(), 3u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Buffer Queue(resp): Add data to last element: data-size 6.\n"
            "Buffer Queue(resp): Add data to last element: data-size 3.\n"
            "Buffer Queue(resp): Add data to last element: data-size 4.\n"
            "Buffer Queue(resp): clear all data\n");
  EXPECT_EQ(q.Size(), 0u);
  EXPECT_EQ(q.chunk_count(), 0u);
}

TEST(BufferQueueTest, RejectsEmptyPushes) {
  BufferQueue q("q");
  // A null pointer or a zero length is each refused and leaves both counts at zero.
  EXPECT_FALSE(q.Push(nullptr, 5));
  EXPECT_FALSE(q.Push("x", 0));
  EXPECT_EQ(q.Size(), 0u);
  EXPECT_EQ(q.chunk_count(), 0u);
}

TEST(BufferQueueTest, CopyAllOfAnEmptyQueueAndWithoutOut) {
  BufferQueue q("q");
  char* out = nullptr;
  EXPECT_EQ(q.CopyAll(&out), 0);
  // Even an empty queue yields a non-null, zero-length buffer that must be freed, while a null out
  // pointer makes CopyAll return -1.
  EXPECT_NE(out, nullptr);
  std::free(out);
  EXPECT_EQ(q.CopyAll(nullptr), -1);
  EXPECT_EQ(q.Clear(), 0u);
}

// Four threads each push 250 chunks of 100 bytes of one letter, giving 100 000 bytes in 1000
// chunks. Every 100-byte slice must be a single letter, so pushes may interleave but never split a
// chunk.
TEST(BufferQueueTest, ConcurrentPushesAllArrive) {
  BufferQueue q("q");
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&q, t] {
      const std::string chunk(100, static_cast<char>('a' + t));
      for (int i = 0; i < 250; ++i) EXPECT_TRUE(q.Push(chunk.data(), chunk.size()));
    });
  }
  for (auto& th : threads) th.join();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(q.Size(), 4u * 250 * 100);
  EXPECT_EQ(q.chunk_count(), 1000u);
  const std::string all = CopyAllText(q);
  for (size_t i = 0; i < all.size(); i += 100) {
    EXPECT_EQ(all.substr(i, 100), std::string(100, all[i]));  // chunks are whole
  }
}

}  // namespace
}  // namespace jrn::base
