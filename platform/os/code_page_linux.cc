/*
 * Converts text between Windows code pages and UTF-16 on Linux. Code page 936 goes to its own
 * converter (code_page_936.h), and CP_ACP stands for the environment locale's charset, cached per
 * set of locale variables. UTF-8 is handled by the UTF-8 codec directly, and every other listed
 * code page goes through glibc iconv, with UTF-8 as the middle form. An unlisted code page or a
 * failed conversion gives an empty string.
 */
#include "platform/os/code_page.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/os/code_page_936.h"
#include "platform/os/utf_codec.h"

namespace jrn::platform {
namespace {

// Windows code pages the launcher could name, as glibc iconv calls them.
const char* CharsetOfCodePage(unsigned code_page) {
  // A code page not listed here gives null, which both conversion functions turn into an empty
  // result.
  switch (code_page) {
    case CP_UTF8: return "UTF-8";
    case 936: return "CP936";
    case 54936: return "GB18030";
    case 950: return "BIG5";
    case 932: return "CP932";
    case 949: return "CP949";
    case 874: return "CP874";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 20127: return "ASCII";
    case 20936: return "GB2312";
    case 28591: return "ISO-8859-1";
    default: return nullptr;
  }
}

bool IsUtf8Name(const char* name) {
  return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0;
}

// ASCII would lose every Chinese character, so the C/POSIX locale's
// "ANSI_X3.4-1968" counts as UTF-8, as Python decides.
std::string CharsetOfEnvironmentLocale() {
  // The "" locale is read from the environment variables without touching the process's global
  // locale; if it cannot be built, UTF-8 is assumed.
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return "UTF-8";
  // The text is copied into a std::string before freelocale, because the returned pointer belongs
  // to the locale object.
  std::string name = nl_langinfo_l(CODESET, loc);
  freelocale(loc);
  if (name.empty() || IsUtf8Name(name.c_str()) || name == "ANSI_X3.4-1968" ||
      strcasecmp(name.c_str(), "ASCII") == 0) {
    return "UTF-8";
  }
  return name;
}

// An unset variable and one set to empty give the same text, so both build the same cache key.
std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

const char* CharsetOf(unsigned code_page) {
  // For CP_ACP the name comes from the environment locale, so it can be a charset outside
  // CharsetOfCodePage's list.
  if (code_page == CP_ACP) return AnsiCharsetName();
  return CharsetOfCodePage(code_page);
}

// One conversion; bytes the source charset cannot decode become |bad_input|
// and characters the target cannot hold become |unmappable|.
std::string Iconv(const std::string& in, const char* from, const char* to,
                  const std::string& bad_input, const std::string& unmappable,
                  bool* ok) {
  *ok = false;
  // iconv_open takes the target first; if it fails, the result is empty with *ok still false.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out;
  out.reserve(in.size() * 2 + 16);
  char buf[4096];
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  while (true) {
    char* dst = buf;
    size_t dst_left = sizeof(buf);
    // Once all input is consumed, calls with null input flush any shift state the converter still
    // holds into buf.
    const size_t rc = src_left ? iconv(cd, &src, &src_left, &dst, &dst_left)
                               : iconv(cd, nullptr, nullptr, &dst, &dst_left);
    const int err = errno;
    out.append(buf, dst - buf);
    if (rc != static_cast<size_t>(-1)) {
      if (src_left == 0) {
        // The flush wrote nothing, so conversion is complete; otherwise the loop flushes again.
        if (dst == buf) break;  // flushed
        continue;
      }
      continue;
    }
    // E2BIG only means buf is full; its bytes are already appended, so the loop goes on with an
    // empty buf.
    if (err == E2BIG) continue;
    if (err == EILSEQ) {
      // Skip one source unit: a UTF-8 character when converting from UTF-8
      // (the input is our own well-formed text), one byte otherwise.
      size_t skip = 1;
      if (IsUtf8Name(from)) {
        const auto lead = static_cast<unsigned char>(*src);
        // The lead byte gives the length, e.g. 0xE4 gives 3 and 0xF0 gives 4.
        skip = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Keeps the skip within the bytes that remain.
        if (skip > src_left) skip = src_left;
        // From UTF-8, EILSEQ means the target charset has no code for this character.
        out += unmappable;
      } else {
        out += bad_input;
      }
      src += skip;
      src_left -= skip;
      continue;
    }
    // Setting src_left to 0 sends the next pass to the flush step, after one replacement.
    if (err == EINVAL) {  // truncated sequence at the end
      out += bad_input;
      src_left = 0;
      continue;
    }
    // Any other error closes the descriptor and gives an empty result with *ok false.
    iconv_close(cd);
    return {};
  }
  iconv_close(cd);
  *ok = true;
  return out;
}

}  // namespace

const char* AnsiCharsetName() {
  static std::mutex lock;
  // The set is never destroyed and never erased, so a pointer handed out earlier stays valid after
  // the environment changes.
  static auto* interned = new std::set<std::string>;  // stable c_str()s
  static std::string key;
  static const char* name = nullptr;
  // Keyed on the environment so a test or a child's locale change is seen.
  const std::string now = EnvOrEmpty("LC_ALL") + '\n' + EnvOrEmpty("LC_CTYPE") +
                          '\n' + EnvOrEmpty("LANG") + '\n' + EnvOrEmpty("LOCPATH");
  std::lock_guard<std::mutex> hold(lock);
  // The name is computed on the first call, and again only when the four variables' text differs
  // from the last call.
  if (name == nullptr || key != now) {
    key = now;
    // Inserting a name already present returns the existing element, so a repeated charset gives
    // the same pointer.
    name = interned->insert(CharsetOfEnvironmentLocale()).first->c_str();
  }
  return name;
}

std::u16string MultiByteToWide(const std::string& text, unsigned code_page) {
  // Code page 936 skips iconv in favour of Windows' own mapping.
  if (code_page == 936) return Cp936ToWide(text);
  const char* charset = CharsetOf(code_page);
  if (charset == nullptr) return {};
  // A UTF-8 source needs no iconv.
  if (IsUtf8Name(charset)) return DecodeUtf8(text);
  bool ok = false;
  // Undecodable bytes become U+FFFD, written as its UTF-8 bytes; the empty unmappable text is
  // never used here, because the source charset is not UTF-8.
  const std::string utf8 = Iconv(text, charset, "UTF-8", "\xEF\xBF\xBD", "", &ok);
  return ok ? DecodeUtf8(utf8) : std::u16string();
}

std::string WideToMultiByte(const std::u16string& text, unsigned code_page) {
  if (code_page == 936) return WideToCp936(text);
  const char* charset = CharsetOf(code_page);
  if (charset == nullptr) return {};
  const std::string utf8 = EncodeUtf8(text);
  if (IsUtf8Name(charset)) return utf8;
  bool ok = false;
  // Each character the target cannot hold becomes one '?'.
  std::string out = Iconv(utf8, "UTF-8", charset, "?", "?", &ok);
  return ok ? out : std::string();
}

}  // namespace jrn::platform
