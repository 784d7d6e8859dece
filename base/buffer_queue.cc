/*
 * Keeps pushed bytes as a doubly linked list of malloc'd copies under one recursive mutex, with a
 * chunk count and byte total kept in step with the list. Push copies the data outside the lock and
 * links it at the tail. CopyAll joins the chunks in push order without removing them, and Clear
 * frees every chunk and zeroes both counts.
 */
#include "base/buffer_queue.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "base/debug_trace.h"

namespace jrn::base {

struct BufferQueue::Record {
  struct Chunk {
    char* data = nullptr;
    size_t length = 0;
    Chunk* prev = nullptr;
    Chunk* next = nullptr;
  };
  Chunk* first = nullptr;
  Chunk* last = nullptr;
  uint32_t chunk_count = 0;
  // The sum of all chunk lengths. Push keeps it from passing UINT32_MAX.
  uint32_t total = 0;
  StringA name;
  // Recursive: CopyAll asks Size while holding it.
  mutable std::recursive_mutex lock;
};

BufferQueue::BufferQueue(const StringA& name) : record_(new Record) { record_->name = name; }

BufferQueue::~BufferQueue() { Clear(); }

bool BufferQueue::Push(const void* data, size_t length) {
  if (data == nullptr || length == 0) return false;
  if (length > UINT32_MAX) return false;  // the total is 32-bit
  // Allocation and copying happen before taking the lock, so other threads are not held up during
  // memcpy.
  auto* chunk = new (std::nothrow) Record::Chunk;
  if (chunk == nullptr) return false;
  chunk->data = static_cast<char*>(std::malloc(length));
  if (chunk->data == nullptr) {
    delete chunk;
    return false;
  }
  std::memcpy(chunk->data, data, length);
  chunk->length = length;
  {
    std::lock_guard<std::recursive_mutex> hold(record_->lock);
    // Written as a subtraction so the test itself cannot wrap: with a total of 4000000000, a push
    // of 300000000 is refused.
    if (record_->total > UINT32_MAX - length) {  // would wrap the total
      std::free(chunk->data);
      delete chunk;
      return false;
    }
    // Linking at the tail keeps push order, which CopyAll follows.
    chunk->prev = record_->last;
    if (record_->last != nullptr) {
      record_->last->next = chunk;
    } else {
      record_->first = chunk;
    }
    record_->last = chunk;
    ++record_->chunk_count;
    record_->total += static_cast<uint32_t>(length);
  }
  DebugTraceA("Buffer Queue(%s): Add data to last element: data-size %d.\n",
              record_->name.c_str(), static_cast<int>(length));
  return true;
}

uint32_t BufferQueue::Size() const {
  std::lock_guard<std::recursive_mutex> hold(record_->lock);
  return record_->total;
}

uint32_t BufferQueue::chunk_count() const {
  std::lock_guard<std::recursive_mutex> hold(record_->lock);
  return record_->chunk_count;
}

int64_t BufferQueue::CopyAll(char** out) const {
  if (out == nullptr) return -1;
  std::lock_guard<std::recursive_mutex> hold(record_->lock);
  const uint32_t size = Size();
  // malloc(0) may give null; one byte keeps "success" distinct from failure.
  char* buffer = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
  if (buffer == nullptr) return -1;
  // The lock is held for the whole copy, so the size read above matches the chunks walked and the
  // writes stay inside the buffer.
  size_t at = 0;
  for (const Record::Chunk* c = record_->first; c != nullptr; c = c->next) {
    std::memcpy(buffer + at, c->data, c->length);
    at += c->length;
  }
  *out = buffer;
  // An empty queue still hands out a one-byte buffer with a result of 0, and the caller must free
  // it.
  return static_cast<int64_t>(size);
}

uint32_t BufferQueue::Clear() {
  uint32_t former = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(record_->lock);
    former = record_->chunk_count;
    for (Record::Chunk* c = record_->first; c != nullptr;) {
      // next is read before c is freed.
      Record::Chunk* next = c->next;
      std::free(c->data);
      delete c;
      c = next;
    }
    record_->first = record_->last = nullptr;
    record_->chunk_count = 0;
    record_->total = 0;
  }
  DebugTraceA("Buffer Queue(%s): clear all data\n", record_->name.c_str());
  // Clearing an empty queue returns 0.
  return former;
}

}  // namespace jrn::base
