/*
 * Reads the version block from an ELF file's section headers, converts file times to FILETIME
 * ticks and maps locale variables to Windows language ids. Fd wraps a read-only descriptor whose
 * ReadAt repeats pread until the bytes are in. ReadVersionBlock checks the identity bytes and then
 * runs FindSection for 32- or 64-bit headers. FindSection checks every offset and size against the
 * file size before reading.
 */
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/os/version_resource.h"

namespace jrn::platform {
namespace {

// The block is capped at 1 MiB; the section name table may be up to 16 times that.
constexpr size_t kMaxBlockSize = 1u << 20;
constexpr char kSectionName[] = ".jrn_version";

class Fd {
 public:
  explicit Fd(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int get() const { return fd_; }
  bool ReadAt(uint64_t offset, void* out, size_t n) const {
    size_t done = 0;
    while (done < n) {
      const ssize_t r = pread(fd_, static_cast<char*>(out) + done, n - done,
                              static_cast<off_t>(offset + done));
      // End of file (0) or an error fails the whole read, so a short file never yields partial
      // data.
      if (r <= 0) return false;
      done += static_cast<size_t>(r);
    }
    return true;
  }
  uint64_t Size() const {
    struct stat st {};
    // Non-regular files report size 0, which makes ReadVersionBlock reject them.
    return fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  }

 private:
  int fd_;
};

template <typename Ehdr, typename Shdr>
std::vector<uint8_t> FindSection(const Fd& fd, uint64_t file_size) {
  Ehdr eh{};
  // The entry size must match the struct, the name table index must be in range and the whole
  // header table must lie inside the file; subtracting before comparing avoids overflow.
  if (!fd.ReadAt(0, &eh, sizeof(eh)) || eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0 ||
      eh.e_shstrndx >= eh.e_shnum ||
      eh.e_shoff > file_size || uint64_t{eh.e_shnum} * sizeof(Shdr) > file_size - eh.e_shoff) {
    return {};
  }
  std::vector<Shdr> sections(eh.e_shnum);
  if (!fd.ReadAt(eh.e_shoff, sections.data(), sections.size() * sizeof(Shdr))) return {};
  const Shdr& names = sections[eh.e_shstrndx];
  if (names.sh_offset > file_size || names.sh_size > file_size - names.sh_offset ||
      names.sh_size > kMaxBlockSize * 16) {
    return {};
  }
  // The extra zero byte makes strcmp stop inside the table even if the last name is unterminated.
  std::vector<char> table(names.sh_size + 1, '\0');
  if (!fd.ReadAt(names.sh_offset, table.data(), names.sh_size)) return {};
  for (const Shdr& s : sections) {
    // The first section named ".jrn_version" decides; if that section is bad, the result is empty
    // rather than a search of later sections.
    if (s.sh_name >= names.sh_size ||
        std::strcmp(table.data() + s.sh_name, kSectionName) != 0) {
      continue;
    }
    // An SHT_NOBITS section occupies no bytes in the file.
    if (s.sh_type == SHT_NOBITS || s.sh_size == 0 || s.sh_size > kMaxBlockSize ||
        s.sh_offset > file_size || s.sh_size > file_size - s.sh_offset) {
      return {};
    }
    std::vector<uint8_t> block(s.sh_size);
    if (!fd.ReadAt(s.sh_offset, block.data(), block.size())) return {};
    return block;
  }
  return {};
}

uint64_t ToFileTimeTicks(int64_t seconds, uint32_t nanoseconds) {
  // Seconds from 1601-01-01 to 1970-01-01.
  constexpr int64_t kUnixEpochIn1601Seconds = 11644473600LL;
  // Example: Unix second 0 with 500 ns gives 116444736000000000 + 5 ticks.
  return static_cast<uint64_t>(seconds + kUnixEpochIn1601Seconds) * 10000000ULL +
         nanoseconds / 100;
}

void SetFileTime(FileTime* out, int64_t seconds, uint32_t nanoseconds) {
  if (out == nullptr) return;
  const uint64_t ticks = ToFileTimeTicks(seconds, nanoseconds);
  out->dwLowDateTime = static_cast<uint32_t>(ticks);
  out->dwHighDateTime = static_cast<uint32_t>(ticks >> 32);
}

}  // namespace

std::vector<uint8_t> ReadVersionBlock(const std::string& path) {
  const Fd fd(path);
  if (!fd.ok()) return {};
  const uint64_t size = fd.Size();
  unsigned char ident[EI_NIDENT] = {};
  // Only little-endian ELF files are accepted.
  if (size < sizeof(Elf32_Ehdr) || !fd.ReadAt(0, ident, sizeof(ident)) ||
      std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != ELFDATA2LSB) {
    return {};
  }
  // A 64-bit file must also be large enough for the 64-bit header.
  if (ident[EI_CLASS] == ELFCLASS64 && size >= sizeof(Elf64_Ehdr)) {
    return FindSection<Elf64_Ehdr, Elf64_Shdr>(fd, size);
  }
  if (ident[EI_CLASS] == ELFCLASS32) return FindSection<Elf32_Ehdr, Elf32_Shdr>(fd, size);
  return {};
}

// Creation is the birth time where the file system keeps one, else the
// last status change. The file must open for reading, as CreateFile with
// GENERIC_READ needs; a folder does not open as a file.
bool GetFileTimes(const std::string& path, FileTime* creation, FileTime* last_access,
                  FileTime* last_write) {
  const Fd fd(path);
  if (!fd.ok()) return false;
  struct statx sx {};
  // With an empty path and AT_EMPTY_PATH, statx reads the open descriptor's own file, so a file
  // that cannot be opened for reading fails first.
  if (statx(fd.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 ||
      S_ISDIR(sx.stx_mode)) {
    return false;
  }
  // stx_mask says whether the file system supplied a birth time.
  const auto& born = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
  SetFileTime(creation, born.tv_sec, born.tv_nsec);
  SetFileTime(last_access, sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  SetFileTime(last_write, sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  return true;
}

uint16_t GetUserDefaultLangID() {
  const char* value = nullptr;
  // The first non-empty value of LC_ALL, LC_MESSAGES and LANG, in that order, is used.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    value = std::getenv(name);
    if (value != nullptr && *value != 0) break;
  }
  // If all three are unset, the locale is empty and falls through to the default.
  const std::string_view locale = value ? value : "";
  struct Entry { const char* prefix; uint16_t id; };
  // Longest prefixes first; the language alone gives its primary country.
  static constexpr Entry kTable[] = {
      {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"zh_MO", 0x1404},
      {"zh", 0x0804},    {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009},
      {"en", 0x0409},    {"ja", 0x0411},    {"ko", 0x0412},    {"de", 0x0407},
      {"fr", 0x040C},    {"es", 0x0C0A},    {"it", 0x0410},    {"ru", 0x0419},
      {"pt_BR", 0x0416}, {"pt", 0x0816},    {"nl", 0x0413},    {"pl", 0x0415},
      {"tr", 0x041F},    {"vi", 0x042A},    {"th", 0x041E},    {"ar", 0x0401},
  };
  for (const Entry& e : kTable) {
    const std::string_view prefix = e.prefix;
    // A prefix matches only at a word end: "en_GB.UTF-8" matches en_GB and "zh_CN" matches zh, but
    // "english" does not match en.
    if (locale.substr(0, prefix.size()) == prefix &&
        (locale.size() == prefix.size() || !std::isalpha(static_cast<unsigned char>(locale[prefix.size()])))) {
      return e.id;
    }
  }
  return 0x0409;  // C, POSIX and unknown locales read as English (United States)
}

}  // namespace jrn::platform
