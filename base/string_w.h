// Wide text as UTF-16 code units (char16_t on every platform, as on Windows).
// Lengths and positions are in 16-bit units; -1 means "not found".
#ifndef JRN_BASE_STRING_W_H_
#define JRN_BASE_STRING_W_H_

#include <string>

namespace jrn::base {

class StringW {
 public:
  StringW() = default;
  StringW(const StringW&) = default;
  StringW(StringW&&) noexcept = default;
  StringW(const std::u16string& s) : str_(s) {}  // NOLINT(implicit)
  StringW(std::u16string&& s) : str_(std::move(s)) {}  // NOLINT(implicit)
  StringW(const char16_t* text) : StringW(text, -1) {}  // NOLINT(implicit)
  explicit StringW(char16_t ch) : str_(1, ch) {}
  // |length| -1 takes the text up to its terminating zero; null gives "".
  StringW(const char16_t* text, int length);
  virtual ~StringW() = default;

  StringW& operator=(const StringW&) = default;
  StringW& operator=(StringW&&) noexcept = default;
  StringW& operator=(const char16_t* text);

  int GetLength() const { return static_cast<int>(str_.size()); }
  bool IsEmpty() const { return str_.empty(); }
  void Empty() { str_.clear(); }
  const char16_t* c_str() const { return str_.c_str(); }
  const std::u16string& str() const { return str_; }
  char16_t GetAt(int index) const { return str_[static_cast<size_t>(index)]; }

  StringW& operator+=(const StringW& other) { str_ += other.str_; return *this; }
  StringW& operator+=(const char16_t* text);
  friend StringW operator+(StringW a, const StringW& b) { return a += b; }
  friend StringW operator+(StringW a, const char16_t* b) { return a += b; }
  friend bool operator==(const StringW& a, const StringW& b) { return a.Compare(b) == 0; }
  friend bool operator!=(const StringW& a, const StringW& b) { return a.Compare(b) != 0; }
  friend bool operator<(const StringW& a, const StringW& b) { return a.Compare(b) < 0; }

  // Unit-wise on unsigned 16-bit values: -1, 0 or 1.
  int Compare(const StringW& other) const;
  // ASCII-only case folding, like _wcsicmp in the "C" locale: <0, 0, >0.
  int CompareNoCase(const StringW& other) const;
  void MakeLower();  // 'A'..'Z' only.

  StringW Left(int n) const;
  StringW Mid(int start, int count = -1) const;
  StringW Right(int n) const;
  int Find(char16_t ch, int start = 0) const;
  int Find(const StringW& sub, int start = 0) const;
  // Last occurrence at or before GetLength() - offset - 1.
  int ReverseFind(char16_t ch, int offset = 0) const;
  // Non-overlapping, left to right, resuming after each inserted text.
  int Replace(const StringW& old_text, const StringW& new_text);
  // printf-style: %s and %ls take const char16_t*, %hs and %S take const
  // char*, %c takes a UTF-16 unit; numbers as in C printf.
  void Format(const char16_t* format, ...);

 private:
  std::u16string str_;
};

}  // namespace jrn::base

#endif  // JRN_BASE_STRING_W_H_
