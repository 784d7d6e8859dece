/*
 * Moves what an old installation folder holds beyond a freshly unpacked one into the new folder.
 * CarryOver first replaces the three settings files with copies of the old ones. CarryTree then
 * walks the old tree and hands each entry the new tree lacks to CarryEntry. CarryEntry recreates
 * links as links, makes folders with the old permission bits and recurses into them, and
 * hard-links regular files, copying a file when linking fails. Folders present in both trees are
 * merged, while other entries present in both stay as the new version's.
 */
#include "Updater/folder_carry_over.h"

#include <filesystem>
#include <system_error>

namespace jrn::updater {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKeptSettings[] = {"Config/config.ini", "Config/deployment.ini",
                                         "Update.ini"};

bool Fail(std::string* error, const std::string& what, const fs::path& path,
          const std::error_code& ec) {
  *error = what + " " + path.string() + ": " + ec.message();
  return false;
}

// |from| (not followed) into |to|, which does not exist.
bool CarryEntry(const fs::path& from, const fs::path& to, bool link_files, std::string* error);

bool CarryTree(const fs::path& from, const fs::path& to, std::string* error) {
  std::error_code ec;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path target = to / it->path().filename();
    fs::file_status there = fs::symlink_status(target, ec);
    // Cleared so that a failed lookup of the target does not end the listing, whose loop condition
    // shares ec.
    ec.clear();
    if (!fs::exists(there)) {
      if (!CarryEntry(it->path(), target, true, error)) return false;
      continue;
    }
    // Folders in both: their content may differ; anything else in both is
    // the new version's.
    if (fs::is_directory(there) && it->symlink_status().type() == fs::file_type::directory &&
        !CarryTree(it->path(), target, error))
      return false;
  }
  // Only an error from listing |from| or stepping through it reaches this point.
  if (ec) return Fail(error, "cannot list", from, ec);
  return true;
}

bool CarryEntry(const fs::path& from, const fs::path& to, bool link_files, std::string* error) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(from, ec);
  if (ec) return Fail(error, "cannot read", from, ec);
  switch (st.type()) {
    case fs::file_type::symlink:
      fs::copy_symlink(from, to, ec);
      if (ec) return Fail(error, "cannot copy the link", from, ec);
      return true;
    case fs::file_type::directory:
      fs::create_directory(to, ec);
      if (ec) return Fail(error, "cannot make", to, ec);
      // The new folder takes the old one's permission bits before its content is carried into it.
      fs::permissions(to, st.permissions(), ec);
      return CarryTree(from, to, error);
    case fs::file_type::regular:
      if (link_files) {
        // A hard link shares the file's data with the old folder. When linking fails, for example
        // across file systems, the copy below runs instead.
        fs::create_hard_link(from, to, ec);
        if (!ec) return true;
        ec.clear();
      }
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
      if (ec) return Fail(error, "cannot copy", from, ec);
      return true;
    default:
      return true;  // sockets, pipes: the running program's, not data
  }
}

}  // namespace

bool CarryOver(const std::string& old_dir, const std::string& new_dir, std::string* error) {
  std::error_code ec;
  for (const char* name : kKeptSettings) {
    const fs::path from = fs::path(old_dir) / name;
    const fs::path to = fs::path(new_dir) / name;
    // A settings file the old folder lacks keeps the archive's version.
    if (!fs::exists(fs::symlink_status(from, ec))) continue;
    fs::create_directories(to.parent_path(), ec);
    if (fs::symlink_status(to, ec).type() == fs::file_type::directory) {
      *error = to.string() + " is a folder";
      return false;
    }
    // The archive's copy is removed first, because CarryEntry expects |to| not to exist.
    fs::remove(to, ec);
    // Passing false for link_files makes these copies, so a later edit in one folder leaves the
    // other folder's settings unchanged.
    if (!CarryEntry(from, to, false, error)) return false;
  }
  // This runs after the settings files are in place, so CarryTree finds them in the new tree and
  // leaves them alone.
  return CarryTree(old_dir, new_dir, error);
}

}  // namespace jrn::updater
