// A thread-safe queue of byte chunks that collects a network response.
#ifndef JRN_BASE_BUFFER_QUEUE_H_
#define JRN_BASE_BUFFER_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/string_a.h"

namespace jrn::base {

class BufferQueue {
 public:
  explicit BufferQueue(const StringA& name);
  ~BufferQueue();  // Clear()s first
  BufferQueue(const BufferQueue&) = delete;
  BufferQueue& operator=(const BufferQueue&) = delete;

  // False for null data, zero length or a failed allocation.
  bool Push(const void* data, size_t length);
  uint32_t Size() const;
  // Mallocs one buffer of Size() bytes (free() it) and copies every chunk in
  // order; the chunks stay. -1 without |out| or when allocation fails.
  int64_t CopyAll(char** out) const;
  // Frees every chunk; returns the former chunk count.
  uint32_t Clear();
  uint32_t chunk_count() const;

 private:
  struct Record;
  std::unique_ptr<Record> record_;
};

}  // namespace jrn::base

#endif  // JRN_BASE_BUFFER_QUEUE_H_
