/*
 * Formats a printf-style UTF-16 format into a bounded char16_t buffer. FormatWideV walks the
 * format once and parses each conversion into a Spec holding flags, width, precision and length
 * modifier. Strings and characters are padded by PutField. Numbers are rendered by snprintf in
 * PutNumber and widened byte for byte. All output passes through a Writer, which stores what fits
 * and keeps counting past the end, so the caller learns the full length needed.
 */
#include "base/wide_format.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/os/code_page.h"

namespace jrn::base {
namespace {

class Writer {
 public:
  Writer(char16_t* buffer, size_t size) : buffer_(buffer), size_(size) {}
  void Put(char16_t unit) {
    // length_ + 1 < size_ keeps one unit free for the terminator. Units past that are counted but
    // not stored, so a size of 4 stores at most 3.
    if (buffer_ != nullptr && length_ + 1 < size_) buffer_[length_] = unit;
    ++length_;
  }
  void Put(const char16_t* text, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(text[i]);
  }
  void PutAscii(const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(static_cast<unsigned char>(text[i]));
  }
  void Pad(int n) {
    for (int i = 0; i < n; ++i) Put(u' ');
  }
  int Finish() {
    if (buffer_ != nullptr && size_ > 0) {
      // The zero goes right after the text, or into the last unit when the text was cut: 10 units
      // into a size of 4 put it at index 3.
      buffer_[length_ < size_ ? length_ : size_ - 1] = 0;
    }
    return length_ > static_cast<size_t>(INT32_MAX) ? -1
                                                    : static_cast<int>(length_);
  }

 private:
  char16_t* buffer_;
  size_t size_;
  size_t length_ = 0;
};

struct Spec {
  std::string flags;
  int width = -1;
  int precision = -1;
  // Length modifiers as parsed. On an integer conversion, kBigL is read as long long.
  enum Length { kNone, kHH, kH, kL, kLL, kBigL, kZ, kJ, kT } length = kNone;
  bool wide_forced = false;  // 'l' or 'w' on s/c
};

void PutField(Writer& out, const Spec& spec, const char16_t* text, size_t n) {
  // Precision cuts the text before the width is measured: "%5.2s" of "abc" gives three spaces and
  // then "ab".
  if (spec.precision >= 0 && n > static_cast<size_t>(spec.precision)) {
    n = static_cast<size_t>(spec.precision);
  }
  const int pad = spec.width > static_cast<int>(n) ? spec.width - static_cast<int>(n) : 0;
  const bool left = spec.flags.find('-') != std::string::npos;
  if (!left) out.Pad(pad);
  out.Put(text, n);
  if (left) out.Pad(pad);
}

size_t Length16(const char16_t* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// One numeric conversion through snprintf with the same flags and sizes.
void PutNumber(Writer& out, const Spec& spec, char conv, va_list& args) {
  // The flags, width and precision are rebuilt in narrow form, and render appends the length
  // modifier and the conversion letter, so "%08.3lx" reaches snprintf with the same meaning.
  std::string fmt = "%" + spec.flags;
  if (spec.width >= 0) fmt += std::to_string(spec.width);
  if (spec.precision >= 0) fmt += "." + std::to_string(spec.precision);
  const bool is_float = std::string("eEfFgGaA").find(conv) != std::string::npos;
  std::string text(64, '\0');
  auto render = [&](auto value, const char* length) {
    const std::string f = fmt + length + conv;
    int n = std::snprintf(text.data(), text.size(), f.c_str(), value);
    // 64 bytes hold most numbers. A longer result, such as one with a wide field width, is
    // rendered again into exactly n + 1 bytes.
    if (n >= static_cast<int>(text.size())) {
      text.assign(static_cast<size_t>(n) + 1, '\0');
      n = std::snprintf(text.data(), text.size(), f.c_str(), value);
    }
    // A negative snprintf result leaves the field empty instead of being cast to a huge size.
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  };
  if (is_float) {
    if (spec.length == Spec::kBigL) {
      render(va_arg(args, long double), "L");
    } else {
      render(va_arg(args, double), "");
    }
  } else if (conv == 'p') {
    render(va_arg(args, void*), "");
  } else if (conv == 'd' || conv == 'i') {
    switch (spec.length) {
      // Arguments narrower than int arrive promoted to int, so they are read as int and cast back
      // before snprintf sees them.
      case Spec::kHH: render(static_cast<signed char>(va_arg(args, int)), "hh"); break;
      case Spec::kH: render(static_cast<short>(va_arg(args, int)), "h"); break;
      case Spec::kL: render(va_arg(args, long), "l"); break;
      case Spec::kLL: case Spec::kBigL: render(va_arg(args, long long), "ll"); break;
      case Spec::kZ: render(va_arg(args, ptrdiff_t), "t"); break;
      case Spec::kJ: render(va_arg(args, intmax_t), "j"); break;
      case Spec::kT: render(va_arg(args, ptrdiff_t), "t"); break;
      default: render(va_arg(args, int), ""); break;
    }
  } else {  // u o x X
    switch (spec.length) {
      case Spec::kHH: render(static_cast<unsigned char>(va_arg(args, unsigned)), "hh"); break;
      case Spec::kH: render(static_cast<unsigned short>(va_arg(args, unsigned)), "h"); break;
      case Spec::kL: render(va_arg(args, unsigned long), "l"); break;
      case Spec::kLL: case Spec::kBigL: render(va_arg(args, unsigned long long), "ll"); break;
      case Spec::kZ: render(va_arg(args, size_t), "z"); break;
      case Spec::kJ: render(va_arg(args, uintmax_t), "j"); break;
      case Spec::kT: render(va_arg(args, size_t), "z"); break;
      default: render(va_arg(args, unsigned), ""); break;
    }
  }
  out.PutAscii(text.data(), text.size());
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads digits or '*'; false when the value is above kMaxFieldWidth.
bool ReadNumber(const char16_t*& p, va_list& args, int* value, bool* negative_star) {
  // A '*' takes the next int argument. A negative value comes back as its magnitude with
  // negative_star set, which the caller turns into left alignment for a width, or into an omitted
  // precision.
  if (*p == u'*') {
    ++p;
    const int v = va_arg(args, int);
    *negative_star = v < 0;
    *value = v < 0 ? -v : v;
    return *value <= kMaxFieldWidth;
  }
  long long v = 0;
  while (IsDigit(*p)) {
    v = v * 10 + (*p - u'0');
    // Checking after each digit keeps v bounded on a long run of digits: "%2000000d" fails at its
    // seventh digit, once the value passes kMaxFieldWidth (1048576).
    if (v > kMaxFieldWidth) return false;
    ++p;
  }
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

int FormatWideV(char16_t* buffer, size_t size, const char16_t* format,
                va_list caller_args) {
  Writer out(buffer, size);
  if (format == nullptr) return -1;
  va_list args;
  // The copy lets this function consume arguments while the caller's va_list stays usable. The
  // copy is ended on every return path below.
  va_copy(args, caller_args);
  const char16_t* p = format;
  while (*p != 0) {
    if (*p != u'%') {
      out.Put(*p++);
      continue;
    }
    const char16_t* spec_start = p++;
    if (*p == u'%') {
      out.Put(u'%');
      ++p;
      continue;
    }
    Spec spec;
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') {
      if (spec.flags.find(static_cast<char>(*p)) == std::string::npos) {
        spec.flags += static_cast<char>(*p);
      }
      ++p;
    }
    bool negative = false;
    if (IsDigit(*p) || *p == u'*') {
      if (!ReadNumber(p, args, &spec.width, &negative)) {
        va_end(args);
        return -1;
      }
      // A negative '*' width means left alignment, as in C printf.
      if (negative && spec.flags.find('-') == std::string::npos) spec.flags += '-';
    }
    if (*p == u'.') {
      ++p;
      bool negative_precision = false;
      spec.precision = 0;
      if (!ReadNumber(p, args, &spec.precision, &negative_precision)) {
        va_end(args);
        return -1;
      }
      if (negative_precision) spec.precision = -1;  // as if omitted
    }
    // Longer modifiers are tested before their prefixes: "hh" before "h", "ll" before "l", and
    // "I64" and "I32" before a bare "I", which reads like "z".
    if (p[0] == u'h' && p[1] == u'h') { spec.length = Spec::kHH; p += 2; }
    else if (p[0] == u'h') { spec.length = Spec::kH; ++p; }
    else if (p[0] == u'l' && p[1] == u'l') { spec.length = Spec::kLL; p += 2; }
    else if (p[0] == u'l' || p[0] == u'w') { spec.length = Spec::kL; spec.wide_forced = true; ++p; }
    else if (p[0] == u'L') { spec.length = Spec::kBigL; ++p; }
    else if (p[0] == u'z') { spec.length = Spec::kZ; ++p; }
    else if (p[0] == u'j') { spec.length = Spec::kJ; ++p; }
    else if (p[0] == u't') { spec.length = Spec::kT; ++p; }
    else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') { spec.length = Spec::kLL; p += 3; }
    else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') { spec.length = Spec::kNone; p += 3; }
    else if (p[0] == u'I') { spec.length = Spec::kZ; ++p; }

    const char16_t conv = *p;
    // The unfinished conversion, from its '%' up to here, is copied out as it stands.
    if (conv == 0) {  // the format ends inside a conversion
      out.Put(spec_start, static_cast<size_t>(p - spec_start));
      break;
    }
    ++p;
    switch (conv) {
      case u's':
      case u'S': {
        // 'S' is narrow unless 'l' or 'w' forces wide, and 's' is wide unless 'h' makes it narrow.
        // So "%hs" and "%S" take const char*, while "%s" and "%ls" take const char16_t*.
        const bool narrow = (conv == u'S' && !spec.wide_forced) ||
                            (conv == u's' && spec.length == Spec::kH);
        if (narrow) {
          const char* s = va_arg(args, const char*);
          const std::u16string wide = platform::MultiByteToWide(
              s ? std::string(s) : std::string("(null)"), platform::CP_ACP);
          PutField(out, spec, wide.data(), wide.size());
        } else {
          const char16_t* s = va_arg(args, const char16_t*);
          if (s == nullptr) s = u"(null)";
          PutField(out, spec, s, Length16(s));
        }
        break;
      }
      case u'c':
      case u'C': {
        const bool narrow = (conv == u'C' && !spec.wide_forced) ||
                            (conv == u'c' && spec.length == Spec::kH);
        const int v = va_arg(args, int);
        // A narrow character keeps only its low byte, read unsigned: 0x1E9 becomes 0xE9.
        const char16_t unit = narrow ? static_cast<char16_t>(static_cast<unsigned char>(v))
                                     : static_cast<char16_t>(v);
        Spec field = spec;
        // Precision has no meaning for a single character, and "%.0c" would otherwise cut the
        // character away.
        field.precision = -1;
        PutField(out, field, &unit, 1);
        break;
      }
      case u'd': case u'i': case u'u': case u'o': case u'x': case u'X':
      case u'e': case u'E': case u'f': case u'F': case u'g': case u'G':
      case u'a': case u'A': case u'p':
        PutNumber(out, spec, static_cast<char>(conv), args);
        break;
      case u'n':
        (void)va_arg(args, void*);  // never written through: a format is text
        break;
      default:
        // An unknown letter copies the whole spec, letter included, so "%5q" appears as "%5q" and
        // consumes no argument.
        out.Put(spec_start, static_cast<size_t>(p - spec_start));
        break;
    }
  }
  va_end(args);
  return out.Finish();
}

}  // namespace jrn::base
