// The fidelity case tables, read the same way by the Linux and the Windows
// answerer. One step a line, fields split by tabs:
//   case-id <TAB> operation <TAB> argument ...
// Steps of one case follow each other and run in order on a fresh file or
// key. '#' starts a comment line. In arguments "\N" alone is an absent
// (null) argument; "\\", "\t", "\n", "\r", "\0", "\xHH" and "\uHHHH" are
// escapes. Answers are one line a step: "<case-id>#<step> <TAB> <text>",
// with the text escaped the same way.
// Plain C++17 without the project's libraries: the MinGW build compiles it.
#ifndef JRN_TESTS_FIDELITY_CASE_TABLE_H_
#define JRN_TESTS_FIDELITY_CASE_TABLE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jrn::fidelity {

struct Step {
  std::string case_id;
  int index = 0;  // 1-based within its case
  std::string op;
  std::vector<std::string> args;  // raw, still escaped
};

// The steps of the table at |path|; false when it cannot be read.
bool ReadCaseTable(const std::string& path, std::vector<Step>* steps, std::string* error);

// Argument |i| as UTF-16 text: UTF-8 runs decoded, "\uHHHH" one unit (a lone
// surrogate allowed), "\xHH" the unit 00HH. Null for "\N" or a missing one.
std::optional<std::u16string> TextArg(const Step& step, size_t i);
// Argument |i| as bytes: "\xHH" one byte, "\uHHHH" the UTF-8 of that unit.
std::optional<std::string> BytesArg(const Step& step, size_t i);
// Argument |i| as a number (decimal, or hexadecimal after "0x"); |fallback|
// when absent.
int64_t NumberArg(const Step& step, size_t i, int64_t fallback);

// Escapes for an answer: printable ASCII stays, other units as "\uHHHH".
std::string EscapeText(const std::u16string& text);
// Printable ASCII stays, other bytes as "\xHH".
std::string EscapeBytes(const std::string& bytes);
std::string Hex(const void* data, size_t size);  // "0a1b..."
// "<size> fnv1a=<32-bit FNV-1a of the bytes>", for answers too long to print.
std::string Digest(const void* data, size_t size);

// Every pair of a GBK lead byte (81-FE) with a non-zero byte, then 0x80 and
// 0xFF: the whole byte side of a double-byte code page in one text.
std::string AllDoubleBytePairs();
// Every UTF-16 unit from U+0080 up that is not a surrogate.
std::u16string AllBmpUnits();

// "<case-id>#<index>\t<answer>\n".
std::string AnswerLine(const Step& step, const std::string& answer);

}  // namespace jrn::fidelity

#endif  // JRN_TESTS_FIDELITY_CASE_TABLE_H_
