// Values of an ini file with Windows private-profile semantics.
#ifndef JRN_BASE_INI_H_
#define JRN_BASE_INI_H_

#include "base/string_w.h"

namespace jrn::base {

class Ini {
 public:
  Ini() = default;
  explicit Ini(const StringW& path) { SetPath(path); }
  virtual ~Ini() = default;

  void SetPath(const StringW& path);  // cut to 259 units, like MAX_PATH
  const StringW& path() const { return path_; }

  // True when a value was read (found, or the profile call left no error).
  bool Read(const StringW& section, const StringW& key, StringW& value) const;
  // Always writes into section "app".
  bool Write(const StringW& key, const StringW& value) const;

 private:
  StringW path_;
};

}  // namespace jrn::base

#endif  // JRN_BASE_INI_H_
