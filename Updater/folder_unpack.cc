/*
 * Unpacks a downloaded tar archive of a whole installation into a fresh sibling folder and checks
 * it before anything else uses it. UnpackBeside resolves the program folder and makes
 * "<folder>.new-<version>". An Unpacker then streams every entry through libarchive's disk writer.
 * The result must hold the launcher file and a ver.ini naming the announced version before
 * CarryOver copies state from the running folder. The Unpacker keeps its entry and byte counts
 * across all entries, so the limits cover the archive as a whole, and any failure after the folder
 * is made removes it again.
 */
#include "Updater/folder_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "Updater/folder_carry_over.h"
#include "platform/os/profile_file.h"

namespace jrn::updater {
namespace {

namespace fs = std::filesystem;

// Entries are written under the new folder's absolute path, so absolute
// names are refused before (NormaliseName) rather than by libarchive; a
// link on the way is refused by libarchive, the new folder's own path
// included, which is why that path is resolved first.
constexpr int kDiskFlags = ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                           ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                           ARCHIVE_EXTRACT_NO_OVERWRITE;

// Deleters for std::unique_ptr, so both libarchive handles are freed on every return path of Run.
struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Drops trailing slashes but keeps a lone "/": "/opt/app//" becomes "/opt/app".
std::string TrimSlashes(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Versions become part of a folder name.
bool IsFolderSafeVersion(const std::string& v) {
  // Length is capped at 64 and a leading dot is refused, so the version cannot give a hidden name
  // or "." or "..". With the characters below, "1.2.3-rc1" passes and "1.2/3" fails.
  if (v.empty() || v.size() > 64 || v[0] == '.') return false;
  for (char c : v) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '.' || c == '-' || c == '_' || c == '+' || c == '~';
    if (!ok) return false;
  }
  return true;
}

// A name relative to the tree, without "." parts; false for an absolute
// name or one that climbs out with "..".
bool NormaliseName(std::string_view name, std::string* out) {
  // Empty and "." parts are dropped and any ".." refuses the whole name. So "./Config//ver.ini"
  // gives "Config/ver.ini" and "./" gives "", while "a/../b" is refused even though it would stay
  // inside.
  out->clear();
  if (!name.empty() && name.front() == '/') return false;
  while (!name.empty()) {
    size_t slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    if (!out->empty()) out->push_back('/');
    out->append(part);
  }
  return true;
}

// An empty target is refused, and any other must pass NormaliseName: "lib/x.so" is accepted, while
// "../x" and "/usr/lib" are not.
bool LinkTargetStaysInside(std::string_view target) {
  std::string ignored;
  return !target.empty() && NormaliseName(target, &ignored);
}

// Streams one archive into |dest_| one entry at a time; the counters carry over between entries,
// so each limit applies to the whole archive.
class Unpacker {
 public:
  Unpacker(const std::string& dest, const UnpackLimits& limits) : dest_(dest), limits_(limits) {}

  bool Run(const std::string& archive_path, std::string* error) {
    std::unique_ptr<archive, ReadCloser> in(archive_read_new());
    std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
    // Any compression filter libarchive knows is accepted, but only tar as the container format.
    archive_read_support_filter_all(in.get());
    archive_read_support_format_tar(in.get());
    archive_write_disk_set_options(out.get(), kDiskFlags);
    if (archive_read_open_filename(in.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK) {
      *error = "cannot open the archive: " + Why(in.get());
      return false;
    }
    for (;;) {
      archive_entry* entry = nullptr;
      int rc = archive_read_next_header(in.get(), &entry);
      if (rc == ARCHIVE_EOF) break;
      if (rc != ARCHIVE_OK) {
        *error = "the archive is damaged: " + Why(in.get());
        return false;
      }
      // Counted before extraction, so with max_entries 50000 the 50001st header fails the run
      // without touching the disk.
      if (++entries_ > limits_.max_entries) {
        *error = "the archive has more than " + std::to_string(limits_.max_entries) + " entries";
        return false;
      }
      if (!Extract(in.get(), out.get(), entry, error)) return false;
    }
    // The disk writer can still report a failure when it is closed, so that result decides the
    // outcome too.
    if (archive_write_close(out.get()) != ARCHIVE_OK) {
      *error = "cannot finish unpacking: " + Why(out.get());
      return false;
    }
    return true;
  }

 private:
  static std::string Why(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
  }

  bool Extract(archive* in, archive* out, archive_entry* entry, std::string* error) {
    const char* raw = archive_entry_pathname(entry);
    const std::string shown = raw ? raw : "";
    std::string name;
    // A null name counts as outside the folder; |shown| keeps the name as the archive wrote it,
    // for the message.
    if (!raw || !NormaliseName(raw, &name)) {
      *error = "the archive names a path outside its folder: " + shown;
      return false;
    }
    // An entry that normalises to nothing, such as "." or "./", is the top folder, which
    // UnpackBeside has already made.
    if (name.empty()) return true;  // the top folder itself
    if (archive_entry_hardlink(entry)) {
      *error = "the archive holds a hard link: " + shown;
      return false;
    }
    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !LinkTargetStaysInside(target)) {
        *error = "the archive holds a link out of its folder: " + shown;
        return false;
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      *error = "the archive holds a special file: " + shown;
      return false;
    }
    const la_int64_t declared = archive_entry_size(entry);
    // The subtraction cannot wrap because bytes_ never exceeds max_bytes; a negative declared size
    // is refused as well.
    if (declared < 0 || static_cast<uint64_t>(declared) > limits_.max_bytes - bytes_) {
      *error = "the archive unpacks to more than " + std::to_string(limits_.max_bytes) + " bytes";
      return false;
    }
    // No set-id bits, nothing others may write; folders stay usable.
    mode_t perm = archive_entry_perm(entry) & 0755;
    if (type == AE_IFDIR) perm |= 0700;
    if (type == AE_IFREG) perm |= 0600;
    archive_entry_set_perm(entry, perm);
    archive_entry_set_uid(entry, 0);
    archive_entry_set_gid(entry, 0);
    // |name| has no leading slash and no "..", so "Config/ver.ini" becomes
    // "<dest>/Config/ver.ini".
    const std::string path = dest_ + "/" + name;
    archive_entry_copy_pathname(entry, path.c_str());
    if (archive_write_header(out, entry) != ARCHIVE_OK) {
      *error = "cannot unpack " + shown + ": " + Why(out);
      return false;
    }
    // Only regular files carry data; folders and links are complete after their header.
    if (type == AE_IFREG && !CopyData(in, out, shown, error)) return false;
    if (archive_write_finish_entry(out) != ARCHIVE_OK) {
      *error = "cannot unpack " + shown + ": " + Why(out);
      return false;
    }
    return true;
  }

  // Reads blocks until the entry's data ends, writing each block at the offset the reader reports
  // for it.
  bool CopyData(archive* in, archive* out, const std::string& shown, std::string* error) {
    for (;;) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int rc = archive_read_data_block(in, &block, &size, &offset);
      if (rc == ARCHIVE_EOF) return true;
      if (rc != ARCHIVE_OK) {
        *error = "the archive is damaged at " + shown + ": " + Why(in);
        return false;
      }
      // The header's size is the archive's word; the data is counted too.
      if (size > limits_.max_bytes - bytes_) {
        *error = "the archive unpacks to more than " + std::to_string(limits_.max_bytes) +
                 " bytes";
        return false;
      }
      bytes_ += size;
      if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) {
        *error = "cannot write " + shown + ": " + Why(out);
        return false;
      }
    }
  }

  const std::string dest_;
  const UnpackLimits limits_;
  // Entries seen so far, the top folder included.
  uint64_t entries_ = 0;
  // Data bytes written across all files so far; both size checks keep it at or below
  // limits_.max_bytes.
  uint64_t bytes_ = 0;
};

// Uses lstat rather than stat, so a symbolic link to a file does not count as a file.
bool IsRegularFile(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string InstalledFolderVersion(const std::string& dir) {
  const std::string ini = dir + "/Config/ver.ini";
  // Returns "" when ver.ini is missing or is not a regular file.
  if (!IsRegularFile(ini)) return {};
  char16_t buf[128] = {};
  uint32_t n = platform::GetPrivateProfileString(u"basic", u"ver", u"", buf, 128, ini);
  std::string version;
  for (uint32_t i = 0; i < n; ++i) {
    // A NUL or any character above 0x7e within the returned count rejects the whole value rather
    // than cutting it short.
    if (buf[i] == 0 || buf[i] > 0x7e) return {};
    version.push_back(static_cast<char>(buf[i]));
  }
  return version;
}

bool IsCompleteInstallation(const std::string& dir) {
  // Needs both the launcher file and a non-empty version; a link in either place fails
  // IsRegularFile.
  return IsRegularFile(dir + "/DovuVuzi") && !InstalledFolderVersion(dir).empty();
}

bool UnpackBeside(const std::string& archive, const std::string& version,
                  const std::string& program_dir, std::string* new_dir, std::string* error,
                  const UnpackLimits& limits) {
  // The version is checked first because it becomes part of the folder name made below.
  if (!IsFolderSafeVersion(version)) {
    *error = "the announced version \"" + version + "\" cannot name a folder";
    return false;
  }
  std::error_code ec;
  // canonical also fails when the program folder does not exist, and that is reported here.
  const fs::path resolved = fs::canonical(TrimSlashes(program_dir), ec);
  if (ec) {
    *error = "cannot find the program folder " + program_dir + ": " + ec.message();
    return false;
  }
  const std::string dir = resolved.string();
  const std::string dest = dir + ".new-" + version;
  // A folder left by an earlier try with the same version is removed first. If create_directory
  // then returns false, the name was taken in between, and that is a failure.
  fs::remove_all(dest, ec);
  if (ec || !fs::create_directory(dest, ec) || ec) {
    *error = "cannot make " + dest + ": " + ec.message();
    return false;
  }
  // Sets the mode explicitly, so the umask does not decide it.
  fs::permissions(dest, fs::perms(0755), ec);
  // From here on, every failure removes the partly unpacked folder, so nothing is left beside the
  // program folder.
  auto fail = [&](const std::string& why) {
    *error = why;
    std::error_code ignored;
    fs::remove_all(dest, ignored);
    return false;
  };
  if (!Unpacker(dest, limits).Run(archive, error)) return fail(*error);
  if (!IsRegularFile(dest + "/DovuVuzi"))
    return fail("the archive holds no DovuVuzi at its top");
  // An empty or non-ASCII version in the archive yields "", which never equals |version|, since
  // IsFolderSafeVersion refused an empty one.
  const std::string packed = InstalledFolderVersion(dest);
  if (packed != version)
    return fail("the archive's Config/ver.ini says version \"" + packed +
                "\", the update service announced " + version);
  // Carrying over comes last, after the archive has been fully checked; if it fails, the folder is
  // removed as well.
  if (!CarryOver(dir, dest, error)) return fail(*error);
  *new_dir = dest;
  return true;
}

}  // namespace jrn::updater
