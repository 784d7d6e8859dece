// A fresh folder under $TMPDIR (or /tmp) for one test, removed with its
// content when the object goes.
#ifndef JRN_TESTS_SUPPORT_TEMP_DIR_H_
#define JRN_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>

namespace jrn::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(const std::string& name) const;
  // Writes |bytes| to File(name), creating folders on the way; returns it.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

// The whole content of |path| ("" when it cannot be read).
std::string ReadFileBytes(const std::string& path);

}  // namespace jrn::test

#endif  // JRN_TESTS_SUPPORT_TEMP_DIR_H_
