// Answers the fidelity cases through our stand-ins of the Win32 calls:
//   fidelity_linux_answerer SERVICE TABLE WORK-FOLDER
// The registry lives under WORK-FOLDER (as $XDG_CONFIG_HOME); the version
// block is this program's own. One answer line a step on standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Common/Utils/Utils.h"
#include "platform/os/code_page.h"
#include "platform/os/last_error.h"
#include "platform/os/profile_file.h"
#include "platform/os/registry_store.h"
#include "platform/os/version_resource.h"
#include "tests/fidelity/case_table.h"

namespace jrn::fidelity {
namespace {

namespace p = jrn::platform;

// Three unsigned longs are always passed, and snprintf ignores those the format does not use. Text
// longer than 127 characters is cut off.
std::string Format(const char* format, unsigned long a, unsigned long b = 0, unsigned long c = 0) {
  char buf[128];
  std::snprintf(buf, sizeof(buf), format, a, b, c);
  return buf;
}

// Turns an absent argument into a null pointer, as the Windows side does. The pointer points into
// |arg|, so callers keep the optional in a named variable until the call returns.
const std::u16string* Ptr(const std::optional<std::u16string>& arg) {
  return arg ? &*arg : nullptr;
}

// |path| is "<work>/<case-id>.ini", so every case starts from its own file and its steps share it.
std::string ProfileAnswer(const Step& step, const std::string& path) {
  if (step.op == "file") {
    std::string bytes;
    // "utf16" writes the FF FE mark, then each unit low byte first: "A" becomes FF FE 41 00.
    if (step.args.at(0) == "utf16") {
      bytes = "\xFF\xFE";
      for (const char16_t u : TextArg(step, 1).value_or(u"")) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
      }
    } else {
      bytes = BytesArg(step, 1).value_or("");
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return out ? "written" : "cannot write";
  }
  if (step.op == "get") {
    const auto section = TextArg(step, 0), key = TextArg(step, 1), fallback = TextArg(step, 2);
    const uint32_t size = static_cast<uint32_t>(NumberArg(step, 3, 0));
    // One unit more than the size passed, all '*', so units the call leaves untouched show up as
    // '*'. The data pointer also stays valid when the size is 0.
    std::vector<char16_t> buffer(size + 1, u'*');
    // Set to 1234 beforehand, so an answer of err=1234 means the call left the last error alone.
    p::SetLastError(1234);
    const uint32_t ret = p::GetPrivateProfileString(Ptr(section), Ptr(key), Ptr(fallback),
                                                    buffer.data(), size, path);
    const unsigned long error = p::GetLastError();
    // What the result counts and its zero (a list's second zero included).
    const size_t shown = ret + 1 < size ? ret + 1 : size;
    return Format("ret=%lu err=%lu buf=", ret, error) +
           EscapeText(std::u16string(buffer.data(), shown));
  }
  if (step.op == "int") {
    const uint32_t ret =
        p::GetPrivateProfileInt(TextArg(step, 0).value_or(u""), TextArg(step, 1).value_or(u""),
                                static_cast<int>(NumberArg(step, 2, 0)), path);
    return Format("ret=%lu", ret);
  }
  if (step.op == "write") {
    const auto key = TextArg(step, 1), value = TextArg(step, 2);
    const bool ok =
        p::WritePrivateProfileString(TextArg(step, 0).value_or(u""), Ptr(key), Ptr(value), path);
    return Format("ok=%lu", ok ? 1 : 0);
  }
  if (step.op == "dump") {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "missing";
    // The whole file, byte for byte, including any byte-order mark.
    return "bytes=" + EscapeBytes(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  return "unknown operation " + step.op;
}

// |key| is owned by main and carries over from step to step. Every case's keys lie under
// Software\JrnFidelity\<case-id>.
std::string RegistryAnswer(const Step& step, p::RegistryHandle* key) {
  const auto sub = [&](size_t i) {
    // The case id is widened one byte to one unit, which keeps ASCII ids unchanged.
    std::u16string path =
        u"Software\\JrnFidelity\\" + std::u16string(step.case_id.begin(), step.case_id.end());
    const std::u16string rest = TextArg(step, i).value_or(u"");
    return rest.empty() ? path : path + u"\\" + rest;
  };
  if (step.op == "create" || step.op == "open") {
    // The previous handle is closed first, so at most one key is open at a time.
    p::RegCloseKey(*key);
    *key = nullptr;
    // The third argument is true for "create" and false for "open".
    const long err = p::RegOpenKey(p::HKEY_CURRENT_USER, sub(0), step.op == "create", key);
    return Format("err=%lu", static_cast<unsigned long>(err));
  }
  if (step.op == "set_sz") {
    const long err =
        p::RegSetString(*key, TextArg(step, 0).value_or(u""), TextArg(step, 1).value_or(u""));
    return Format("err=%lu", static_cast<unsigned long>(err));
  }
  if (step.op == "set_dword") {
    const long err = p::RegSetDword(*key, TextArg(step, 0).value_or(u""),
                                    static_cast<uint32_t>(NumberArg(step, 1, 0)));
    return Format("err=%lu", static_cast<unsigned long>(err));
  }
  if (step.op == "query") {
    // With no second argument, or "\N", no data buffer is passed and only the type and size come
    // back.
    const bool with_data = step.args.size() > 1 && step.args[1] != "\\N";
    uint32_t size = static_cast<uint32_t>(NumberArg(step, 1, 0));
    // One byte more than the size passed, filled with 0xCC.
    std::vector<uint8_t> data(size + 1, 0xCC);
    p::RegistryType type = static_cast<p::RegistryType>(0xFFFF);
    const long err = p::RegQueryValue(*key, TextArg(step, 0).value_or(u""), &type,
                                      with_data ? data.data() : nullptr, &size);
    // The type is reported only on success or ERROR_MORE_DATA; otherwise it prints as 0xFFFF.
    const bool typed = err == 0 || err == static_cast<long>(p::ERROR_MORE_DATA);
    std::string answer = Format("err=%lu type=%lu size=%lu", static_cast<unsigned long>(err),
                                typed ? static_cast<unsigned long>(type) : 0xFFFFul, size);
    // |size| here is what the call wrote back, so only the bytes it reports are shown.
    if (err == 0 && with_data) answer += " data=" + Hex(data.data(), size);
    return answer;
  }
  return "unknown operation " + step.op;
}

std::string CommandLineAnswer(const Step& step) {
  const std::vector<StringW> args = SplitCommandLine(TextArg(step, 0).value_or(u""));
  std::string answer = Format("argc=%lu", args.size());
  for (const StringW& arg : args) answer += " [" + EscapeText(arg.str()) + "]";
  return answer;
}

// Compares the first 16 units with "\stringfileinfo\" without regard to ASCII case, turning A-Z
// into lower case by adding 32.
bool IsStringPath(const std::u16string& sub_block) {
  static const char16_t kPrefix[] = u"\\stringfileinfo\\";
  if (sub_block.size() < 16) return false;
  for (size_t i = 0; i < 16; ++i) {
    const char16_t c =
        sub_block[i] >= u'A' && sub_block[i] <= u'Z' ? sub_block[i] + 32 : sub_block[i];
    if (c != kPrefix[i]) return false;
  }
  return true;
}

// Both sources are this program's own block: the one the build embeds.
std::string VersionAnswer(const Step& step) {
  // Read once per process from this program's own file. Argument 0 (the source) is not read on
  // this side.
  static const std::vector<uint8_t> block = p::ReadVersionBlock("/proc/self/exe");
  if (block.empty()) return "no block";
  const std::u16string sub = TextArg(step, 1).value_or(u"");
  const void* value = nullptr;
  uint32_t length = 0;
  const bool ok = p::VerQueryValue(block, sub, &value, &length);
  std::string answer = Format("ok=%lu len=%lu", ok ? 1 : 0, ok ? length : 0);
  if (ok && value) {
    if (IsStringPath(sub)) {
      // |length| counts UTF-16 units, so length * 2 bytes are copied.
      std::u16string text(length, 0);
      std::memcpy(text.data(), value, length * 2);
      answer += " text=" + EscapeText(text);
    } else {
      answer += " bytes=" + Hex(value, length);
    }
  }
  return answer;
}

std::string CodePageAnswer(const Step& step) {
  // Argument 0 is the code page, and 0 when it is absent.
  const unsigned code_page = static_cast<unsigned>(NumberArg(step, 0, 0));
  if (step.op == "to_wide") {
    return "units=" + EscapeText(p::MultiByteToWide(BytesArg(step, 1).value_or(""), code_page));
  }
  if (step.op == "to_multi") {
    return "bytes=" + EscapeBytes(p::WideToMultiByte(TextArg(step, 1).value_or(u""), code_page));
  }
  if (step.op == "to_wide_table") {
    // The table operations print only a size and a digest, since their output is too long for a
    // line.
    const std::u16string out = p::MultiByteToWide(AllDoubleBytePairs(), code_page);
    return "units=" + Digest(out.data(), out.size() * 2);
  }
  if (step.op == "to_multi_table") {  // never a best-fit look-alike here
    const std::string out = p::WideToMultiByte(AllBmpUnits(), code_page);
    return "bytes=" + Digest(out.data(), out.size());
  }
  return "unknown operation " + step.op;
}

}  // namespace
}  // namespace jrn::fidelity

int main(int argc, char** argv) {
  using namespace jrn::fidelity;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SERVICE TABLE WORK-FOLDER\n", argv[0]);
    return 2;
  }
  const std::string service = argv[1], work = argv[3];
  std::vector<Step> steps;
  std::string error;
  if (!ReadCaseTable(argv[2], &steps, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  setenv("XDG_CONFIG_HOME", work.c_str(), 1);
  // One handle is shared by every step of every case and is closed only after the last step.
  jrn::platform::RegistryHandle key = nullptr;
  for (const Step& step : steps) {
    std::string answer;
    if (service == "profile") {
      answer = ProfileAnswer(step, work + "/" + step.case_id + ".ini");
    } else if (service == "registry") {
      answer = RegistryAnswer(step, &key);
    } else if (service == "command_line") {
      answer = CommandLineAnswer(step);
    } else if (service == "version") {
      answer = VersionAnswer(step);
    } else if (service == "code_page") {
      answer = CodePageAnswer(step);
    } else {
      std::fprintf(stderr, "unknown service %s\n", service.c_str());
      return 2;
    }
    // Every step prints exactly one line, an unknown operation included.
    std::fputs(AnswerLine(step, answer).c_str(), stdout);
  }
  jrn::platform::RegCloseKey(key);
  return 0;
}
