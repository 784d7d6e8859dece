// A small reader of MDMP files, written from the format's documented
// offsets (independent of the writer's structures), for checking dumps.
#ifndef TESTS_CRASH_MINIDUMP_READER_H_
#define TESTS_CRASH_MINIDUMP_READER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace crash_test {

struct Location {
  uint32_t size = 0, rva = 0;
};

struct DumpThread {
  uint32_t id = 0;
  uint64_t stack_start = 0;
  Location stack, context;
};

struct DumpModule {
  uint64_t base = 0;
  uint32_t size = 0;
  std::string name;  // UTF-8
  std::vector<uint8_t> cv_record;
};

struct Minidump {
  bool valid = false;
  std::string error;  // why |valid| is false
  std::vector<uint8_t> bytes;
  std::map<uint32_t, Location> streams;
  std::vector<DumpThread> threads;
  std::vector<DumpModule> modules;
  std::vector<std::pair<uint64_t, Location>> memory;
  uint32_t exception_thread = 0, exception_code = 0, exception_flags = 0;
  uint64_t exception_address = 0;
  Location exception_context;
  uint16_t processor_architecture = 0;
  uint32_t platform_id = 0;
  uint32_t process_id = 0;

  // Registers of a thread context (AMD64 CONTEXT offsets).
  uint32_t ContextFlags(const Location& context) const;
  uint64_t Rip(const Location& context) const;
  uint64_t Rsp(const Location& context) const;
  // The 8-byte words of a memory range.
  std::vector<uint64_t> Words(const Location& memory) const;
  const DumpModule* ModuleAt(uint64_t address) const;
};

// Reads and checks every location against the file's size.
Minidump ReadMinidump(const std::string& path);

}  // namespace crash_test

#endif  // TESTS_CRASH_MINIDUMP_READER_H_
