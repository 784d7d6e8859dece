/*
 * Implements the UTF-16 string wrapper over std::u16string: construction and assignment that
 * accept null, comparison, case folding of ASCII only, and slicing, searching and replacement with
 * int positions in 16-bit units. Out-of-range arguments are clamped, or answered with an empty
 * string or -1, before they reach std::u16string.
 */
#include "base/string_w.h"

namespace jrn::base {
namespace {

char16_t AsciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

}  // namespace

StringW::StringW(const char16_t* text, int length) {
  if (text == nullptr) return;
  if (length < 0) {
    str_.assign(text);
  } else {
    str_.assign(text, static_cast<size_t>(length));
  }
}

StringW& StringW::operator=(const char16_t* text) {
  if (text == nullptr) {
    str_.clear();
  } else {
    str_.assign(text);
  }
  return *this;
}

StringW& StringW::operator+=(const char16_t* text) {
  if (text != nullptr) str_ += text;
  return *this;
}

int StringW::Compare(const StringW& other) const {
  const int c = str_.compare(other.str_);  // char16_t compares unsigned
  // compare only promises a sign, so the result is folded to -1, 0 or 1, which the comparison
  // operators rely on.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int StringW::CompareNoCase(const StringW& other) const {
  // Like _wcsicmp: stops at the first zero of either text.
  const char16_t* a = str_.c_str();
  const char16_t* b = other.str_.c_str();
  while (true) {
    const int ca = AsciiLower(*a);
    const int cb = AsciiLower(*b);
    // ca == 0 ends the loop at the shorter text's terminator or at an embedded zero. "ABC" against
    // "abd" returns 'c' - 'd', that is -1.
    if (ca != cb || ca == 0) return ca - cb;
    ++a;
    ++b;
  }
}

void StringW::MakeLower() {
  for (char16_t& c : str_) c = AsciiLower(c);
}

StringW StringW::Left(int n) const {
  if (n < 0) n = 0;
  return StringW(str_.substr(0, static_cast<size_t>(n)));
}

StringW StringW::Mid(int start, int count) const {
  const int length = GetLength();
  if (start < 0) start = 0;  // a caller error; taken as 0 rather than undefined
  if (start >= length) return StringW();
  // A negative or oversized count takes the rest of the text: length 5, start 2 and count 10 gives
  // count 3.
  if (count < 0 || count > length - start) count = length - start;
  if (count <= 0) return StringW();
  return StringW(str_.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

StringW StringW::Right(int n) const {
  if (n < 0) n = 0;  // a caller error; taken as 0 rather than undefined
  if (static_cast<size_t>(n) >= str_.size()) return *this;
  return StringW(str_.substr(str_.size() - static_cast<size_t>(n)));
}

int StringW::Find(char16_t ch, int start) const {
  if (start < 0 || start > GetLength()) return -1;
  const size_t pos = str_.find(ch, static_cast<size_t>(start));
  return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int StringW::Find(const StringW& sub, int start) const {
  if (start < 0 || start > GetLength()) return -1;
  const size_t pos = str_.find(sub.str_, static_cast<size_t>(start));
  return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int StringW::ReverseFind(char16_t ch, int offset) const {
  const int length = GetLength();
  if (offset < 0 || offset > length) return -1;
  // last is the highest index searched. Length 6 with offset 2 searches positions 0 to 3, and an
  // offset equal to the length gives -1.
  const int last = length - offset - 1;
  if (last < 0) return -1;
  const size_t pos = str_.rfind(ch, static_cast<size_t>(last));
  return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int StringW::Replace(const StringW& old_text, const StringW& new_text) {
  if (old_text.IsEmpty()) return 0;
  int count = 0;
  size_t pos = 0;
  while ((pos = str_.find(old_text.str_, pos)) != std::u16string::npos) {
    str_.replace(pos, old_text.str_.size(), new_text.str_);
    // Resuming after the inserted text keeps a replacement that contains old_text from matching
    // again. Replacing "a" with "aa" in "aa" gives "aaaa" and returns 2.
    pos += new_text.str_.size();
    ++count;
  }
  return count;
}

}  // namespace jrn::base
