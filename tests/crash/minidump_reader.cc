/*
 * Parses a minidump held wholly in memory: ReadMinidump loads the file, checks the header, maps
 * each directory entry's stream type to its location, then decodes the thread, module, memory,
 * exception, system-info and misc-info streams it finds. Every field read goes through a Cursor,
 * which keeps only the first out-of-range offset in the dump's error string and yields zeros
 * instead, so decoding goes on and |valid| ends false. The Minidump accessors then take registers
 * and words out of the kept bytes at fixed offsets.
 */
#include "tests/crash/minidump_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace crash_test {
namespace {

class Cursor {
 public:
  Cursor(const std::vector<uint8_t>& bytes, std::string* error)
      : bytes_(bytes), error_(error) {}
  // Past the end this yields a zero-filled T and keeps any earlier message, so the first bad
  // offset is the one reported. The 64-bit offset keeps offset + sizeof(T) from wrapping for
  // 32-bit RVAs.
  template <typename T>
  T At(uint64_t offset) {
    T value{};
    if (offset + sizeof(T) > bytes_.size()) {
      if (error_->empty()) *error_ = "read beyond the end at " + std::to_string(offset);
      return value;
    }
    memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }
  // A location is size then RVA, four bytes each; the end is summed in 64 bits, so RVA 0xFFFFFFF0
  // with size 0x20 is flagged instead of wrapping to a small number.
  Location LocationAt(uint64_t offset) {
    Location l{At<uint32_t>(offset), At<uint32_t>(offset + 4)};
    if (uint64_t{l.rva} + l.size > bytes_.size() && error_->empty())
      *error_ = "location beyond the end at " + std::to_string(offset);
    return l;
  }
  // The 32-bit prefix counts bytes, so 6 means three UTF-16 units; each unit becomes one to three
  // UTF-8 bytes on its own, e.g. 0xE9 gives C3 A9.
  std::string StringAt(uint32_t rva) {
    uint32_t length = At<uint32_t>(rva);
    std::string out;
    for (uint32_t i = 0; i + 1 < length + 1 && i < length; i += 2) {
      uint16_t unit = At<uint16_t>(rva + 4 + i);
      if (unit < 0x80) {
        out += static_cast<char>(unit);
      } else if (unit < 0x800) {
        out += static_cast<char>(0xC0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
      }
    }
    return out;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  std::string* error_;
};

}  // namespace

// 1232 bytes is the AMD64 CONTEXT size; a smaller context yields 0 here and in Rsp and Rip, whose
// registers sit at 152 and 248.
uint32_t Minidump::ContextFlags(const Location& c) const {
  uint32_t v = 0;
  if (c.size >= 1232) memcpy(&v, bytes.data() + c.rva + 48, 4);
  return v;
}

uint64_t Minidump::Rsp(const Location& c) const {
  uint64_t v = 0;
  if (c.size >= 1232) memcpy(&v, bytes.data() + c.rva + 152, 8);
  return v;
}

uint64_t Minidump::Rip(const Location& c) const {
  uint64_t v = 0;
  if (c.size >= 1232) memcpy(&v, bytes.data() + c.rva + 248, 8);
  return v;
}

// Whole words only: a 20-byte range gives two words and drops the last four bytes.
std::vector<uint64_t> Minidump::Words(const Location& m) const {
  std::vector<uint64_t> words(m.size / 8);
  if (!words.empty()) memcpy(words.data(), bytes.data() + m.rva, words.size() * 8);
  return words;
}

// Half-open range [base, base + size); nullptr when no module holds the address.
const DumpModule* Minidump::ModuleAt(uint64_t address) const {
  for (const DumpModule& m : modules)
    if (address >= m.base && address < m.base + m.size) return &m;
  return nullptr;
}

Minidump ReadMinidump(const std::string& path) {
  Minidump dump;
  std::ifstream in(path, std::ios::binary);
  dump.bytes.assign(std::istreambuf_iterator<char>(in), {});
  Cursor cur(dump.bytes, &dump.error);
  // 32 bytes is the header; anything shorter fails before any field is read.
  if (dump.bytes.size() < 32) {
    dump.error = "shorter than a header";
    return dump;
  }
  if (cur.At<uint32_t>(0) != 0x504d444d) dump.error = "no MDMP signature";
  // Only the low 16 bits of the version are compared; this message replaces a signature failure.
  if ((cur.At<uint32_t>(4) & 0xFFFF) != 0xa793) dump.error = "wrong version";
  uint32_t count = cur.At<uint32_t>(8);
  uint32_t directory = cur.At<uint32_t>(12);
  // Entries are 12 bytes, type then location; the loop stops at the first error, and a repeated
  // type keeps its last entry.
  for (uint32_t i = 0; i < count && dump.error.empty(); ++i) {
    uint64_t entry = uint64_t{directory} + i * 12;
    dump.streams[cur.At<uint32_t>(entry)] = cur.LocationAt(entry + 4);
  }
  if (!dump.error.empty()) return dump;

  // Thread entries are 48 bytes after a count: id at 0, stack start at 24, stack location at 32,
  // context location at 40.
  if (auto it = dump.streams.find(3); it != dump.streams.end()) {
    uint32_t n = cur.At<uint32_t>(it->second.rva);
    for (uint32_t i = 0; i < n; ++i) {
      uint64_t t = it->second.rva + 4 + uint64_t{i} * 48;
      DumpThread thread;
      thread.id = cur.At<uint32_t>(t);
      thread.stack_start = cur.At<uint64_t>(t + 24);
      thread.stack = cur.LocationAt(t + 32);
      thread.context = cur.LocationAt(t + 40);
      dump.threads.push_back(thread);
    }
  }
  // Module entries are 108 bytes: base at 0, size at 8, name RVA at 20, CodeView location at 76;
  // the CodeView bytes are copied only when they lie wholly inside the file.
  if (auto it = dump.streams.find(4); it != dump.streams.end()) {
    uint32_t n = cur.At<uint32_t>(it->second.rva);
    for (uint32_t i = 0; i < n; ++i) {
      uint64_t m = it->second.rva + 4 + uint64_t{i} * 108;
      DumpModule module;
      module.base = cur.At<uint64_t>(m);
      module.size = cur.At<uint32_t>(m + 8);
      module.name = cur.StringAt(cur.At<uint32_t>(m + 20));
      Location cv = cur.LocationAt(m + 76);
      if (cv.size && uint64_t{cv.rva} + cv.size <= dump.bytes.size())
        module.cv_record.assign(dump.bytes.begin() + cv.rva,
                                dump.bytes.begin() + cv.rva + cv.size);
      dump.modules.push_back(module);
    }
  }
  if (auto it = dump.streams.find(5); it != dump.streams.end()) {
    uint32_t n = cur.At<uint32_t>(it->second.rva);
    for (uint32_t i = 0; i < n; ++i) {
      // Each memory descriptor is 16 bytes: start address, then the location of its bytes.
      uint64_t d = it->second.rva + 4 + uint64_t{i} * 16;
      dump.memory.emplace_back(cur.At<uint64_t>(d), cur.LocationAt(d + 8));
    }
  }
  // Exception stream: thread id at 0, code at 8, flags at 12, address at 24, context location at
  // 160.
  if (auto it = dump.streams.find(6); it != dump.streams.end()) {
    uint64_t e = it->second.rva;
    dump.exception_thread = cur.At<uint32_t>(e);
    dump.exception_code = cur.At<uint32_t>(e + 8);
    dump.exception_flags = cur.At<uint32_t>(e + 12);
    dump.exception_address = cur.At<uint64_t>(e + 24);
    dump.exception_context = cur.LocationAt(e + 160);
  }
  if (auto it = dump.streams.find(7); it != dump.streams.end()) {
    dump.processor_architecture = cur.At<uint16_t>(it->second.rva);
    dump.platform_id = cur.At<uint32_t>(it->second.rva + 20);
  }
  // The process id sits at offset 8 of the misc-info stream.
  if (auto it = dump.streams.find(15); it != dump.streams.end())
    dump.process_id = cur.At<uint32_t>(it->second.rva + 8);
  // Any read past the end during stream decoding also leaves |valid| false.
  dump.valid = dump.error.empty();
  return dump;
}

}  // namespace crash_test
