// Minidump bytes for the reporter's tests: a small well-formed dump (the
// header, a directory and its streams) and its file name as the crash
// handler makes it.
#ifndef TESTS_CRASH_REPORT_TEST_DUMPS_H_
#define TESTS_CRASH_REPORT_TEST_DUMPS_H_

#include <cstdint>
#include <cstring>
#include <string>

namespace jrn::test {

inline void PutU32(std::string* bytes, size_t at, uint32_t value) {
  std::memcpy(&(*bytes)[at], &value, sizeof(value));
}

// "MDMP", |streams| streams of |stream_bytes| bytes each, filled with |fill|.
inline std::string WellFormedDump(uint32_t streams = 2, uint32_t stream_bytes = 64,
                                  char fill = 'd') {
  std::string bytes(32 + 12 * streams, '\0');
  PutU32(&bytes, 0, 0x504d444d);
  PutU32(&bytes, 4, 0xa793);
  PutU32(&bytes, 8, streams);
  PutU32(&bytes, 12, 32);
  for (uint32_t i = 0; i < streams; ++i) {
    const size_t entry = 32 + 12 * i;
    PutU32(&bytes, entry, 3 + i);
    PutU32(&bytes, entry + 4, stream_bytes);
    PutU32(&bytes, entry + 8, static_cast<uint32_t>(bytes.size() + i * stream_bytes));
  }
  for (uint32_t i = 0; i < streams; ++i) bytes += std::string(stream_bytes, fill);
  return bytes;
}

inline std::string DumpFileName(int64_t seconds, const std::string& channel = "nb01",
                                const std::string& executable = "DovuVuzi") {
  return executable + "._1.0.0.1419_" + channel + "_" + std::to_string(seconds) + ".dmp";
}

}  // namespace jrn::test

#endif  // TESTS_CRASH_REPORT_TEST_DUMPS_H_
