// Narrow text: bytes in UTF-8 or the ANSI code page, as the caller knows.
// Lengths and positions are in bytes; -1 means "not found".
#ifndef JRN_BASE_STRING_A_H_
#define JRN_BASE_STRING_A_H_

#include <string>

namespace jrn::base {

class StringA {
 public:
  StringA() = default;
  StringA(const StringA&) = default;
  StringA(StringA&&) noexcept = default;
  StringA(const std::string& s) : str_(s) {}  // NOLINT(implicit)
  StringA(std::string&& s) : str_(std::move(s)) {}  // NOLINT(implicit)
  StringA(const char* text) : StringA(text, -1) {}  // NOLINT(implicit)
  // |length| -1 takes the text up to its terminating zero; null gives "".
  StringA(const char* text, int length);
  virtual ~StringA() = default;

  StringA& operator=(const StringA&) = default;
  StringA& operator=(StringA&&) noexcept = default;
  StringA& operator=(const std::string& s) { str_ = s; return *this; }
  StringA& operator=(const char* text);

  void TrimLeft();
  void TrimRight();
  void MakeLower();  // 'A'..'Z' only.
  StringA Left(int n) const;   // n < 0 counts as 0; clamped to the length.
  StringA Right(int n) const;  // n beyond the length gives the whole text.
  int Find(const StringA& sub) const;

  int GetLength() const { return static_cast<int>(str_.size()); }
  bool IsEmpty() const { return str_.empty(); }
  const char* c_str() const { return str_.c_str(); }
  const std::string& str() const { return str_; }
  operator std::string() const { return str_; }  // NOLINT(implicit)

  StringA& operator+=(const StringA& other) { str_ += other.str_; return *this; }
  StringA& operator+=(const std::string& other) { str_ += other; return *this; }
  StringA& operator+=(const char* text);
  friend StringA operator+(StringA a, const StringA& b) { return a += b; }
  friend StringA operator+(StringA a, const std::string& b) { return a += b; }
  friend StringA operator+(StringA a, const char* b) { return a += b; }
  friend bool operator==(const StringA& a, const StringA& b) { return a.str_ == b.str_; }
  friend bool operator!=(const StringA& a, const StringA& b) { return a.str_ != b.str_; }
  friend bool operator<(const StringA& a, const StringA& b) { return a.str_ < b.str_; }

 private:
  std::string str_;
};

}  // namespace jrn::base

#endif  // JRN_BASE_STRING_A_H_
