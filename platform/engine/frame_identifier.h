// The engine names frames with 64-bit identifiers whose high half is the
// process that created the frame and whose low half counts per process, so
// the low halves of a main frame and its first iframe are both 1. The
// library's frame identifiers are 32-bit: the high half is folded into the
// top byte, which keeps them distinct while a process has created fewer
// than 2^24 frames and fewer than 256 processes ran.
#ifndef JRN_PLATFORM_ENGINE_FRAME_IDENTIFIER_H_
#define JRN_PLATFORM_ENGINE_FRAME_IDENTIFIER_H_

#include <cstdint>

namespace jrn::engine {

inline int32_t FoldFrameIdentifier(uint64_t engine_id) {
  const uint32_t low = static_cast<uint32_t>(engine_id);
  const uint32_t high = static_cast<uint32_t>(engine_id >> 32);
  return static_cast<int32_t>(low ^ (high << 24) ^ (high >> 8));
}

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_FRAME_IDENTIFIER_H_
