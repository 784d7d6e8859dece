// The user-folder installation's update, first half: the downloaded .tar.gz
// of the whole installation folder is unpacked into a new sibling folder,
// then what belongs to the installation and the user is carried over from
// the running one. folder_switch.h puts the new folder in place.
#ifndef JRN_UPDATER_FOLDER_UNPACK_H_
#define JRN_UPDATER_FOLDER_UNPACK_H_

#include <cstdint>
#include <string>

namespace jrn::updater {

struct UnpackLimits {
  uint64_t max_entries = 50000;
  uint64_t max_bytes = uint64_t{4} << 30;  // unpacked file data
};

// Unpacks |archive| (tar, any compression libarchive reads) into
// "<program_dir>.new-<version>" (|new_dir|), removed first when an earlier
// try left it. The archive's entries are the installation folder's content
// at its top ("DovuVuzi", "Config/ver.ini", ... with or without "./"):
// regular files, folders and symbolic links pointing inside the tree;
// absolute names, "..", hard links, devices, writes through links and
// entries beyond |limits| are refused. It must hold DovuVuzi and a
// Config/ver.ini whose [basic] ver is |version|. Then CarryOver from
// |program_dir|. On failure nothing is left beside |program_dir|.
bool UnpackBeside(const std::string& archive, const std::string& version,
                  const std::string& program_dir, std::string* new_dir, std::string* error,
                  const UnpackLimits& limits = {});

// The [basic] ver of |dir|/Config/ver.ini ("" when missing or not ASCII).
std::string InstalledFolderVersion(const std::string& dir);

// A folder holding a launcher and its ver.ini, not links to them.
bool IsCompleteInstallation(const std::string& dir);

}  // namespace jrn::updater

#endif  // JRN_UPDATER_FOLDER_UNPACK_H_
