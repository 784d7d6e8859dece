// The skin archive: a plain zip held in memory (resource 201 "ZIPRES").
// Entry names compare with '\' and '/' as the same separator, so the skins'
// "image\loading.gif" finds "image/loading.gif".
#ifndef JRN_PLATFORM_KIT_SKIN_ARCHIVE_H_
#define JRN_PLATFORM_KIT_SKIN_ARCHIVE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace jrn::kit {

class SkinArchive {
 public:
  // Entries larger than this are refused, so a hostile archive cannot make
  // the launcher inflate gigabytes.
  static constexpr size_t kMaxEntrySize = 32u << 20;
  static constexpr size_t kMaxEntries = 4096;
  // All entries together; the shipped skin is well under 1 MiB.
  static constexpr uint64_t kMaxTotalSize = 64u << 20;

  // Reads every entry up front; |data| need not outlive the archive.
  // Null with |error| set when the bytes are not a readable zip or an
  // entry is broken, too large or too many, the entries together are too
  // large, or two directory entries share one entry's data.
  static std::unique_ptr<SkinArchive> Open(const void* data, size_t size,
                                           std::string* error);

  // False when |name| is not in the archive.
  bool Read(const std::string& name, std::vector<uint8_t>* bytes) const;
  bool Contains(const std::string& name) const;
  std::vector<std::string> Names() const;

  static std::string NormalizeName(const std::string& name);

 private:
  std::map<std::string, std::vector<uint8_t>> entries_;
};

// The archive every skin is read from. Window thread only.
void SetCurrentSkinArchive(std::shared_ptr<const SkinArchive> archive);
std::shared_ptr<const SkinArchive> CurrentSkinArchive();
// Opens resource 201 of type "ZIPRES" and makes it current.
bool LoadSkinArchiveFromResource(std::string* error);

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_SKIN_ARCHIVE_H_
