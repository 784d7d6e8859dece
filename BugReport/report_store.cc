/*
 * Keeps crash dumps in one folder, each optionally beside a ".send" note that marks it queued and
 * holds the user's comment and the time of the choice. ListDumps finds dumps by parsing names and
 * stats entries without following links. ReadDump loads one dump within kMaxDumpBytes and checks
 * its minidump header and stream directory. WriteNote and ReadNote store "time=" and "comment="
 * lines, and RemoveReport deletes a dump together with its note. EnforceCaps removes the oldest
 * dumps past the caps, then notes left without a dump.
 */
#include "BugReport/report_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/os/small_file.h"
#include "platform/os/locked_text_file.h"

namespace jrn::bugreport {
namespace {

constexpr char kNoteSuffix[] = ".send";
constexpr uint32_t kMinidumpSignature = 0x504d444d;  // "MDMP"
constexpr size_t kHeaderBytes = 32;
constexpr size_t kDirectoryEntryBytes = 12;
// The writer records a handful of streams; thousands mean a damaged file.
constexpr uint32_t kMaxStreams = 4096;

// Reads four bytes at |offset| in host byte order; the caller must first make sure offset + 4 fits
// in |bytes|.
uint32_t U32At(const std::string& bytes, size_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + offset, sizeof(value));
  return value;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Comments are kept on one line: backslash and line breaks escaped.
std::string Escape(const std::string& text) {
  // A line break becomes the two characters \n and a backslash becomes \\, so each field of the
  // note stays on one line.
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end is kept as it is; any other escape keeps the following
    // character, so \x reads back as x.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

// Uses lstat, so a link to a regular file does not count as one.
bool IsRegularFile(const std::string& path, struct stat* st) {
  return lstat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

// The folder itself, never through a link: a final '/' would make the
// kernel follow one despite O_NOFOLLOW, so it is dropped first.
int OpenFolderNoFollow(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

std::string DumpsFolderOf(const std::string& user_data_dir) {
  std::string folder = user_data_dir;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "Data/Dumps/";
}

bool ListDumps(const std::string& folder, std::vector<StoredDump>* out, std::string* error,
               std::vector<std::string>* skipped) {
  out->clear();
  const int dir_fd = OpenFolderNoFollow(folder);
  if (dir_fd < 0) {
    // ELOOP or ENOTDIR means the path is a link or not a directory, since O_NOFOLLOW and
    // O_DIRECTORY reject both.
    if (error)
      *error = errno == ELOOP || errno == ENOTDIR ? "the dumps folder is a link or not a folder"
                                                  : std::string("no dumps folder: ") +
                                                        std::strerror(errno);
    return false;
  }
  DIR* dir = fdopendir(dir_fd);
  if (!dir) {
    // fdopendir failed, so the descriptor is still ours to close; after it succeeds, closedir
    // closes the descriptor.
    close(dir_fd);
    if (error) *error = "the dumps folder cannot be read";
    return false;
  }
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  while (dirent* entry = readdir(dir)) {
    const std::string file_name = entry->d_name;
    DumpName name;
    // Names that are not dumps, notes among them, are skipped without a word.
    if (!ParseDumpName(file_name, &name)) continue;
    struct stat st;
    if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Links and other non-regular entries with a dump's name go into |skipped| instead of the
    // list.
    if (!S_ISREG(st.st_mode)) {
      if (skipped) skipped->push_back(prefix + file_name);
      continue;
    }
    StoredDump dump;
    dump.path = prefix + file_name;
    dump.file_name = file_name;
    dump.name = name;
    dump.size = static_cast<uint64_t>(st.st_size);
    dump.modified = st.st_mtime;
    struct stat note;
    // A dump is queued only when the note beside it is itself a regular file.
    dump.queued = fstatat(dir_fd, (file_name + kNoteSuffix).c_str(), &note,
                          AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISREG(note.st_mode);
    out->push_back(dump);
  }
  closedir(dir);
  // Sorted oldest crash first by the time in the name, then by modification time, then by name, so
  // every listing gives the same order.
  std::sort(out->begin(), out->end(), [](const StoredDump& a, const StoredDump& b) {
    if (a.name.seconds != b.name.seconds) return a.name.seconds < b.name.seconds;
    if (a.modified != b.modified) return a.modified < b.modified;
    return a.file_name < b.file_name;
  });
  return true;
}

bool CheckDumpBytes(const std::string& bytes, std::string* error) {
  auto fail = [error](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (bytes.size() < kHeaderBytes) return fail("the dump is cut short (no whole header)");
  if (U32At(bytes, 0) != kMinidumpSignature) return fail("not a minidump (no MDMP signature)");
  // The header is read here: signature at 0, stream count at 8, directory offset at 12.
  const uint32_t streams = U32At(bytes, 8);
  const uint64_t directory = U32At(bytes, 12);
  if (streams == 0 || streams > kMaxStreams) return fail("the dump's stream count is wrong");
  // Example: two streams with the directory at 32 need at least 32 + 2 × 12 = 56 bytes; the 64-bit
  // sums keep a large offset from wrapping.
  if (directory + uint64_t{streams} * kDirectoryEntryBytes > bytes.size())
    return fail("the dump is cut short (stream directory past its end)");
  for (uint32_t i = 0; i < streams; ++i) {
    const size_t entry = static_cast<size_t>(directory + uint64_t{i} * kDirectoryEntryBytes);
    // Each directory entry holds the stream's size at +4 and its offset at +8, and every stream
    // must end inside the file.
    const uint64_t size = U32At(bytes, entry + 4);
    const uint64_t rva = U32At(bytes, entry + 8);
    if (rva + size > bytes.size()) return fail("the dump is cut short (a stream past its end)");
  }
  return true;
}

bool ReadDump(const std::string& path, std::string* bytes, std::string* error) {
  // O_NOFOLLOW refuses a link with ELOOP, and O_NONBLOCK keeps the open of a FIFO from blocking;
  // fstat then checks the opened file itself.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (error)
      *error = errno == ELOOP ? "the dump is a link" : std::string(std::strerror(errno));
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok && error) *error = "the dump is not a regular file";
  if (ok && static_cast<uint64_t>(st.st_size) > kMaxDumpBytes) {
    ok = false;
    if (error)
      *error = "the dump is too large (" + std::to_string(st.st_size) + " bytes, at most " +
               std::to_string(kMaxDumpBytes) + ")";
  }
  if (ok) {
    bytes->clear();
    bytes->reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    ssize_t got;
    // Bounded even if the file grows while it is read.
    while ((got = read(fd, buffer, sizeof(buffer))) > 0 && bytes->size() <= kMaxDumpBytes)
      bytes->append(buffer, static_cast<size_t>(got));
    // The loop may append one buffer past the cap before it stops; that, or a read error, rejects
    // the dump.
    if (got < 0 || bytes->size() > kMaxDumpBytes) {
      ok = false;
      if (error) *error = "the dump cannot be read whole";
    }
  }
  close(fd);
  return ok && CheckDumpBytes(*bytes, error);
}

bool WriteNote(const std::string& dump_path, const ReportNote& note) {
  // The comment is cut to kMaxCommentBytes before escaping, and the whole note file is replaced by
  // the two lines.
  std::string comment = note.comment.substr(0, kMaxCommentBytes);
  const std::string text = "time=" + std::to_string(note.chosen_at) +
                           "\ncomment=" + Escape(comment) + "\n";
  return platform::EditTextFile(dump_path + kNoteSuffix, [&](std::string& bytes, bool) {
    bytes = text;
    return true;
  });
}

bool ReadNote(const std::string& dump_path, ReportNote* note) {
  std::string text;
  if (!platform::ReadSmallFileNoFollow(dump_path + kNoteSuffix, 64 * 1024, &text)) return false;
  ReportNote read;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // Lines may come in any order; unknown ones are ignored, and a missing field keeps its
    // default.
    if (line.rfind("time=", 0) == 0) {
      const std::string digits = line.substr(5);
      // Fewer than 19 digits always fit an int64_t, so std::stoll cannot throw here.
      if (!digits.empty() && digits.size() < 19 &&
          digits.find_first_not_of("0123456789") == std::string::npos)
        read.chosen_at = std::stoll(digits);
    } else if (line.rfind("comment=", 0) == 0) {
      read.comment = Unescape(line.substr(8)).substr(0, kMaxCommentBytes);
    }
  }
  *note = read;
  return true;
}

void RemoveReport(const std::string& dump_path) {
  struct stat st;
  // Only regular files are unlinked, so a link with the dump's name or the note's name is left in
  // place.
  if (IsRegularFile(dump_path, &st)) unlink(dump_path.c_str());
  const std::string note = dump_path + kNoteSuffix;
  if (IsRegularFile(note, &st)) unlink(note.c_str());
}

std::vector<std::string> EnforceCaps(const std::string& folder, size_t max_dumps,
                                     uint64_t max_bytes, const std::string& keep) {
  std::vector<std::string> removed;
  std::vector<StoredDump> dumps;
  if (!ListDumps(folder, &dumps, nullptr)) return removed;
  uint64_t total = 0;
  for (const StoredDump& dump : dumps) total += dump.size;
  size_t count = dumps.size();
  // Goes oldest first and stops once both caps hold. |keep| is passed over even when that leaves
  // the folder over the caps. Example: five dumps within the byte cap and max_dumps 3 lose the two
  // oldest.
  for (const StoredDump& dump : dumps) {
    if (count <= max_dumps && total <= max_bytes) break;
    if (dump.path == keep) continue;
    RemoveReport(dump.path);
    removed.push_back(dump.path);
    --count;
    total -= dump.size;
  }
  // Notes whose dump is gone (removed by hand, say).
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  const int dir_fd = OpenFolderNoFollow(folder);
  DIR* dir = dir_fd < 0 ? nullptr : fdopendir(dir_fd);
  // fdopendir failed on an open descriptor, so it is closed here because closedir will not run.
  if (!dir && dir_fd >= 0) close(dir_fd);
  if (dir) {
    std::vector<std::string> orphans;
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (!EndsWith(name, kNoteSuffix)) continue;
      struct stat st;
      const std::string dump = prefix + name.substr(0, name.size() - (sizeof(kNoteSuffix) - 1));
      // An orphan is a note whose dump name has no entry at all; orphans are collected during the
      // listing and unlinked after it.
      if (lstat(dump.c_str(), &st) != 0) orphans.push_back(prefix + name);
    }
    closedir(dir);
    for (const std::string& path : orphans) {
      struct stat st;
      if (IsRegularFile(path, &st)) unlink(path.c_str());
    }
  }
  return removed;
}

}  // namespace jrn::bugreport
