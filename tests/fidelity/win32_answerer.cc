// Answers the fidelity cases through the real Win32 calls. Built with the
// MinGW-w64 cross compiler and run under Wine:
//   fidelity_win32_answerer.exe SERVICE TABLE WORK-FOLDER
// (the folder in Windows form). One answer line a step on standard output.
#include <windows.h>  // first: the other Windows headers need its types

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/fidelity/case_table.h"

namespace jrn::fidelity {
namespace {

// wchar_t is 16 bits on Windows, so the units pass through one for one. The std::string overload
// suits ASCII only, one byte to one unit.
std::wstring W(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }
std::wstring W(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }
std::u16string U(const wchar_t* s, size_t n) { return std::u16string(s, s + n); }

// Null for an absent argument, else the text's storage in |keep|.
const wchar_t* Ptr(const std::optional<std::u16string>& arg, std::wstring* keep) {
  // |keep| must outlive the call that uses the pointer, so each argument of a call has a |keep| of
  // its own.
  if (!arg) return nullptr;
  *keep = W(*arg);
  return keep->c_str();
}

std::string Format(const char* format, unsigned long a, unsigned long b = 0, unsigned long c = 0) {
  char buf[128];
  std::snprintf(buf, sizeof(buf), format, a, b, c);
  return buf;
}

// Every case has a file of its own, so Wine's profile cache never serves
// one case's text to another.
std::string ProfileAnswer(const Step& step, const std::wstring& path) {
  // Hold the widened text of up to three pointer arguments until the Win32 call returns.
  std::wstring k1, k2, k3;
  if (step.op == "file") {
    std::string bytes;
    if (step.args.at(0) == "utf16") {
      const std::u16string text = TextArg(step, 1).value_or(u"");
      bytes = "\xFF\xFE";
      for (const char16_t u : text) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
      }
    } else {
      bytes = BytesArg(step, 1).value_or("");
    }
    // _wfopen takes the wide path, so the folder may have non-ASCII names.
    FILE* f = _wfopen(path.c_str(), L"wb");
    // Success only when every byte was written; an empty text still counts as written.
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f) std::fclose(f);
    return ok ? "written" : "cannot write";
  }
  if (step.op == "get") {
    const DWORD size = static_cast<DWORD>(NumberArg(step, 3, 0));
    // As on the Linux side, one extra unit and '*' filler show which units the call wrote.
    std::vector<wchar_t> buffer(size + 1, L'*');
    // 1234 stays in the answer when the call does not set the last error.
    SetLastError(1234);
    const DWORD ret =
        GetPrivateProfileStringW(Ptr(TextArg(step, 0), &k1), Ptr(TextArg(step, 1), &k2),
                                 Ptr(TextArg(step, 2), &k3), buffer.data(), size, path.c_str());
    const unsigned long error = GetLastError();
    // What the result counts and its zero (a list's second zero included).
    const size_t shown = ret + 1 < size ? ret + 1 : size;
    return Format("ret=%lu err=%lu buf=", ret, error) + EscapeText(U(buffer.data(), shown));
  }
  if (step.op == "int") {
    const UINT ret = GetPrivateProfileIntW(Ptr(TextArg(step, 0), &k1), Ptr(TextArg(step, 1), &k2),
                                           static_cast<INT>(NumberArg(step, 2, 0)), path.c_str());
    return Format("ret=%lu", ret);
  }
  if (step.op == "write") {
    const BOOL ok =
        WritePrivateProfileStringW(Ptr(TextArg(step, 0), &k1), Ptr(TextArg(step, 1), &k2),
                                   Ptr(TextArg(step, 2), &k3), path.c_str());
    return Format("ok=%lu", ok ? 1 : 0);
  }
  if (step.op == "dump") {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());  // flushes Wine's cache
    std::string bytes;
    // Reads in 4 KB chunks until fread returns 0.
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
      char chunk[4096];
      size_t n;
      while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.append(chunk, n);
      std::fclose(f);
    } else {
      return "missing";
    }
    return "bytes=" + EscapeBytes(bytes);
  }
  return "unknown operation " + step.op;
}

// Every case key lies under this root, and main deletes the whole tree before and after a registry
// run.
const wchar_t kRegistryRoot[] = L"Software\\JrnFidelity";

std::string RegistryAnswer(const Step& step, HKEY* key) {
  std::wstring k1, k2;
  const auto sub = [&](size_t i) {
    // For example, case "c1" with argument "a\b" gives Software\JrnFidelity\c1\a\b; an empty
    // argument gives just the case key.
    std::wstring path = std::wstring(kRegistryRoot) + L"\\" + W(step.case_id);
    const std::u16string rest = TextArg(step, i).value_or(u"");
    return rest.empty() ? path : path + L"\\" + W(rest);
  };
  if (step.op == "create" || step.op == "open") {
    // The previous key is closed, so at most one handle is open at a time.
    if (*key) RegCloseKey(*key);
    *key = nullptr;
    // "create" also opens an existing key and asks for read and write access. "open" asks for read
    // access only.
    const LONG err = step.op == "create"
                         ? RegCreateKeyExW(HKEY_CURRENT_USER, sub(0).c_str(), 0, nullptr, 0,
                                           KEY_READ | KEY_WRITE, nullptr, key, nullptr)
                         : RegOpenKeyExW(HKEY_CURRENT_USER, sub(0).c_str(), 0, KEY_READ, key);
    return Format("err=%lu", static_cast<unsigned long>(err));
  }
  if (step.op == "set_sz") {
    const std::wstring value = W(TextArg(step, 1).value_or(u""));
    // The size counts the terminating zero: "ab" is 3 units, that is 6 bytes.
    const LONG err = RegSetValueExW(*key, Ptr(TextArg(step, 0), &k1), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    return Format("err=%lu", static_cast<unsigned long>(err));
  }
  if (step.op == "set_dword") {
    const DWORD value = static_cast<DWORD>(NumberArg(step, 1, 0));
    // The DWORD's four bytes are stored as they lie in memory.
    const LONG err = RegSetValueExW(*key, Ptr(TextArg(step, 0), &k1), 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&value), sizeof(value));
    return Format("err=%lu", static_cast<unsigned long>(err));
  }
  if (step.op == "query") {
    const bool with_data = step.args.size() > 1 && step.args[1] != "\\N";
    DWORD size = static_cast<DWORD>(NumberArg(step, 1, 0));
    std::vector<BYTE> data(size + 1, 0xCC);
    DWORD type = 0xFFFF;
    const LONG err = RegQueryValueExW(*key, Ptr(TextArg(step, 0), &k1), nullptr, &type,
                                      with_data ? data.data() : nullptr, &size);
    // As on the Linux side, the type is shown only on success or ERROR_MORE_DATA, and 0xFFFF
    // otherwise.
    std::string answer =
        Format("err=%lu type=%lu size=%lu", static_cast<unsigned long>(err),
               err == ERROR_SUCCESS || err == ERROR_MORE_DATA ? type : 0xFFFF, size);
    if (err == ERROR_SUCCESS && with_data) answer += " data=" + Hex(data.data(), size);
    return answer;
  }
  return "unknown operation " + step.op;
}

std::string CommandLineAnswer(const Step& step) {
  const std::wstring line = W(TextArg(step, 0).value_or(u""));
  int argc = 0;
  // Returns one block that LocalFree releases, or null on failure, in which case the last error is
  // reported.
  wchar_t** argv = CommandLineToArgvW(line.c_str(), &argc);
  if (argv == nullptr) return Format("failed err=%lu", GetLastError());
  std::string answer = Format("argc=%lu", static_cast<unsigned long>(argc));
  for (int i = 0; i < argc; ++i) answer += " [" + EscapeText(U(argv[i], wcslen(argv[i]))) + "]";
  LocalFree(argv);
  return answer;
}

bool IsStringPath(const std::u16string& sub_block) {
  static const char16_t kPrefix[] = u"\\stringfileinfo\\";
  if (sub_block.size() < 16) return false;
  for (size_t i = 0; i < 16; ++i) {
    // towlower is applied one unit at a time against the ASCII prefix of 16 units.
    if (towlower(sub_block[i]) != kPrefix[i]) return false;
  }
  return true;
}

// "exe": the block windres made from the .rc; "block": the build's own
// block bytes, carried as resource 2 of type RCDATA.
std::vector<BYTE> VersionBlock(const std::string& source) {
  std::vector<BYTE> block;
  if (source == "exe") {
    wchar_t self[MAX_PATH];
    // A null module means this program's own file.
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const DWORD size = GetFileVersionInfoSizeW(self, nullptr);
    block.resize(size);
    // An empty block makes the step answer "no block".
    if (size == 0 || !GetFileVersionInfoW(self, 0, size, block.data())) block.clear();
  } else if (HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(10))) {
    // The resource bytes are copied, so the block can be passed to VerQueryValueW like the "exe"
    // one.
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, res)));
    block.assign(bytes, bytes + SizeofResource(nullptr, res));
  }
  return block;
}

std::string VersionAnswer(const Step& step) {
  // Loaded again for every step from the source named in argument 0.
  std::vector<BYTE> block = VersionBlock(step.args.at(0));
  if (block.empty()) return "no block";
  const std::u16string sub = TextArg(step, 1).value_or(u"");
  void* value = nullptr;
  UINT length = 0;
  const BOOL ok = VerQueryValueW(block.data(), W(sub).c_str(), &value, &length);
  std::string answer = Format("ok=%lu len=%lu", ok ? 1 : 0, ok ? length : 0);
  if (ok && value) {
    answer += IsStringPath(sub)
                  ? " text=" + EscapeText(U(static_cast<const wchar_t*>(value), length))
                  : " bytes=" + Hex(value, length);
  }
  return answer;
}

std::string CodePageAnswer(const Step& step) {
  const UINT code_page = static_cast<UINT>(NumberArg(step, 0, 0));
  if (step.op == "to_wide") {
    const std::string in = BytesArg(step, 1).value_or("");
    // The first call passes no buffer and returns the number of units needed, or 0 on failure.
    const int n =
        MultiByteToWideChar(code_page, 0, in.data(), static_cast<int>(in.size()), nullptr, 0);
    // At least one element, so data() is valid. When n is 0 the second call only measures again
    // and writes nothing, and the answer is empty.
    std::vector<wchar_t> out(n > 0 ? n : 1);
    MultiByteToWideChar(code_page, 0, in.data(), static_cast<int>(in.size()), out.data(), n);
    return "units=" + EscapeText(U(out.data(), n > 0 ? n : 0));
  }
  if (step.op == "to_wide_table") {
    const std::string in = AllDoubleBytePairs();
    const int n =
        MultiByteToWideChar(code_page, 0, in.data(), static_cast<int>(in.size()), nullptr, 0);
    std::vector<wchar_t> out(n > 0 ? n : 1);
    MultiByteToWideChar(code_page, 0, in.data(), static_cast<int>(in.size()), out.data(), n);
    // The digest covers n units of two bytes each.
    return "units=" + Digest(out.data(), (n > 0 ? n : 0) * sizeof(wchar_t));
  }
  // Without best-fit look-alikes: the code page's own table only.
  const bool whole_table = step.op == "to_multi_table";
  if (step.op == "to_multi" || whole_table) {
    const std::u16string text = whole_table ? AllBmpUnits() : TextArg(step, 1).value_or(u"");
    const std::wstring in = W(text);
    // "to_multi" passes flags 0, so a single conversion may still use best-fit look-alikes.
    const DWORD flags = whole_table ? WC_NO_BEST_FIT_CHARS : 0;
    const int n = WideCharToMultiByte(code_page, flags, in.data(), static_cast<int>(in.size()),
                                      nullptr, 0, nullptr, nullptr);
    // n bytes, written in place through data(); n is 0 when measuring fails.
    std::string out(n > 0 ? n : 0, '\0');
    WideCharToMultiByte(code_page, flags, in.data(), static_cast<int>(in.size()), out.data(), n,
                        nullptr, nullptr);
    return whole_table ? "bytes=" + Digest(out.data(), out.size()) : "bytes=" + EscapeBytes(out);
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
  // Binary mode keeps "\n" from turning into "\r\n", so the answer lines match the Linux side byte
  // for byte.
  _setmode(_fileno(stdout), _O_BINARY);
  const std::string service = argv[1], work = argv[3];
  std::vector<Step> steps;
  std::string error;
  if (!ReadCaseTable(argv[2], &steps, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Removes keys left by an earlier run, so "open" and "create" start from an empty root.
  if (service == "registry") RegDeleteTreeW(HKEY_CURRENT_USER, kRegistryRoot);
  HKEY key = nullptr;
  for (const Step& step : steps) {
    std::string answer;
    if (service == "profile") {
      answer = ProfileAnswer(step, W(work + "\\" + step.case_id + ".ini"));
    } else if (service == "registry") {
      // The key is closed at the first step of each case, so a case never starts with the previous
      // case's handle.
      if (step.index == 1 && key) RegCloseKey(key), key = nullptr;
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
    const std::string line = AnswerLine(step, answer);
    // fwrite with the length, so every byte of the line reaches standard output.
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  if (key) RegCloseKey(key);
  // Removes the keys again, so the shared prefix keeps none of them.
  if (service == "registry") RegDeleteTreeW(HKEY_CURRENT_USER, kRegistryRoot);
  return 0;
}
