// Version block and time stamps of an executable file.
#ifndef JRN_BASE_FILE_INFO_H_
#define JRN_BASE_FILE_INFO_H_

#include <cstdint>
#include <vector>

#include "base/string_w.h"
#include "platform/os/version_resource.h"

namespace jrn::base {

using platform::FileTime;
using platform::VS_FIXEDFILEINFO;

// Holds one file's fixed version block, twelve version texts and three file times, all read back
// through the const accessors below.
class FileInfo {
 public:
  // Reset runs from the constructor, where a virtual call reaches FileInfo::Reset and never a
  // subclass override.
  FileInfo() { Reset(); }
  virtual void Reset();

  bool Load(const StringW& path);
  // The version values of a raw block as Load reads them; the times stay.
  bool LoadBlock(const std::vector<uint8_t>& block);
  StringW GetFileVersionText() const;  // "%d.%d.%d.%d"

  const VS_FIXEDFILEINFO& fixed_info() const { return fixed_; }
  // Each text accessor returns a fixed slot of texts_, 0 through 11; kTextNames holds one entry
  // per slot.
  const StringW& company_name() const { return texts_[0]; }
  const StringW& file_description() const { return texts_[1]; }
  const StringW& file_version() const { return texts_[2]; }
  const StringW& internal_name() const { return texts_[3]; }
  const StringW& legal_copyright() const { return texts_[4]; }
  const StringW& original_file_name() const { return texts_[5]; }
  const StringW& product_name() const { return texts_[6]; }
  const StringW& product_version() const { return texts_[7]; }
  const StringW& comments() const { return texts_[8]; }
  const StringW& legal_trademarks() const { return texts_[9]; }
  const StringW& private_build() const { return texts_[10]; }
  const StringW& special_build() const { return texts_[11]; }
  const FileTime& creation_time() const { return creation_; }
  const FileTime& last_access_time() const { return last_access_; }
  const FileTime& last_write_time() const { return last_write_; }

  // Sizes both texts_ and kTextNames, so adding a text means raising this count and adding an
  // accessor for the new slot.
  static constexpr int kTextCount = 12;
  static const char16_t* const kTextNames[kTextCount];

 private:
  // Value-initialized to zeros until a load fills it.
  VS_FIXEDFILEINFO fixed_{};
  StringW texts_[kTextCount];
  FileTime creation_{}, last_access_{}, last_write_{};
};

}  // namespace jrn::base

#endif  // JRN_BASE_FILE_INFO_H_
