// Shared by the fuzz harnesses: property checks that stop the run with the
// failing line, and cutting one input into parts.
#ifndef TESTS_FUZZ_FUZZ_SUPPORT_H_
#define TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// A property of the parser that must hold for every input.
#define FUZZ_CHECK(cond)                                          \
  do {                                                            \
    if (!(cond)) fuzz::PropertyFailed(__FILE__, __LINE__, #cond); \
  } while (0)

namespace fuzz {

// Reports the broken property on the standard error the process started
// with (campaigns close the code's own, see scripts/fuzz.sh) and aborts.
[[noreturn]] void PropertyFailed(const char* file, int line, const char* condition);

// The input cut at each "\n--\n" (at most |parts| parts; the last part
// keeps the rest). Missing parts are empty.
inline std::vector<std::string> Split(const uint8_t* data, size_t size, size_t parts) {
  std::vector<std::string> out;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (out.size() + 1 < parts) {
    const size_t cut = rest.find("\n--\n");
    if (cut == std::string_view::npos) break;
    out.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(cut + 4);
  }
  out.emplace_back(rest);
  out.resize(parts);
  return out;
}

// UTF-8 bytes as UTF-16 units one byte per unit: every unit value below
// 256 is reachable, and no decoding step hides bytes from the parser.
inline std::u16string Widen(const std::string& bytes) {
  return std::u16string(bytes.begin(), bytes.end());
}

// A private scratch file for harnesses that parse files.
std::string ScratchPath(const char* name);
bool WriteWhole(const std::string& path, const std::string& bytes);
std::string ReadWhole(const std::string& path);

}  // namespace fuzz

#endif  // TESTS_FUZZ_FUZZ_SUPPORT_H_
