/*
 * Implements the narrow string wrapper over std::string: construction, assignment and appending
 * that accept null, whitespace trimming in the "C" locale, lowercasing of ASCII only, and slicing
 * and search by byte position. Every operation works on the single str_ member, and lengths and
 * positions cross the interface as int.
 */
#include "base/string_a.h"

#include <cstring>

namespace jrn::base {
namespace {

// isspace in the "C" locale, whatever locale the process runs in.
bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

}  // namespace

StringA::StringA(const char* text, int length) {
  if (text == nullptr) return;
  // A negative length reads up to the terminating zero. A non-negative length copies exactly that
  // many bytes, zeros included, so StringA("a\0b", 3) has length 3.
  if (length < 0) {
    str_.assign(text);
  } else {
    str_.assign(text, static_cast<size_t>(length));
  }
}

StringA& StringA::operator=(const char* text) {
  if (text == nullptr) {
    str_.clear();
  } else {
    str_.assign(text);
  }
  return *this;
}

StringA& StringA::operator+=(const char* text) {
  if (text != nullptr) str_ += text;
  return *this;
}

void StringA::TrimLeft() {
  size_t i = 0;
  while (i < str_.size() && IsCSpace(str_[i])) ++i;
  // i counts the leading whitespace, so "  ab" loses 2 bytes and a text of only spaces becomes
  // empty.
  str_.erase(0, i);
}

void StringA::TrimRight() {
  size_t n = str_.size();
  while (n > 0 && IsCSpace(str_[n - 1])) --n;
  str_.resize(n);
}

void StringA::MakeLower() {
  for (char& c : str_) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

StringA StringA::Left(int n) const {
  if (n < 0) n = 0;
  return StringA(str_.substr(0, static_cast<size_t>(n)));
}

StringA StringA::Right(int n) const {
  if (n < 0) n = 0;  // a caller error; taken as 0 rather than undefined
  // A count at or beyond the size returns the whole text, which also keeps size() - n from
  // wrapping below zero.
  if (static_cast<size_t>(n) >= str_.size()) return *this;
  return StringA(str_.substr(str_.size() - static_cast<size_t>(n)));
}

int StringA::Find(const StringA& sub) const {
  const size_t pos = str_.find(sub.str_);
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

}  // namespace jrn::base
