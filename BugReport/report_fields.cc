/*
 * Learns two report fields from the running system: the GNU build id in an installed ELF
 * executable's note segments, and a one-line description of the distribution and kernel.
 * ReadElfBuildId reads only the first 64 KiB and checks each header against that buffer before
 * copying from it. BuildIdInNotes then walks one PT_NOTE segment's notes in turn.
 */
#include "BugReport/report_fields.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace jrn::bugreport {
namespace {

// Program headers and notes are read from the file's first bytes; the
// linker puts them there.
constexpr size_t kHeadBytes = 64 * 1024;

std::string Hex(const unsigned char* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    // High nibble first, in lowercase: byte 0xAB becomes "ab".
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string BuildIdInNotes(const std::vector<unsigned char>& head, size_t offset, size_t size) {
  size_t at = offset;
  const size_t end = offset + size;
  while (at + sizeof(Elf64_Nhdr) <= end) {
    Elf64_Nhdr note;
    std::memcpy(&note, head.data() + at, sizeof(note));
    // Note names and descriptors are padded to 4 bytes: a name size of 4 stays 4, and 5 becomes 8.
    const size_t name_size = (note.n_namesz + 3u) & ~size_t{3};
    const size_t desc_size = (note.n_descsz + 3u) & ~size_t{3};
    const size_t name_at = at + sizeof(note);
    const size_t desc_at = name_at + name_size;
    if (name_size > end || desc_size > end || desc_at + desc_size > end) break;
    // The GNU name is "GNU" plus its NUL, 4 bytes; ids longer than 64 bytes are not taken.
    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
        std::memcmp(head.data() + name_at, "GNU", 4) == 0 && note.n_descsz <= 64)
      return Hex(head.data() + desc_at, note.n_descsz);
    at = desc_at + desc_size;
  }
  return {};
}

}  // namespace

std::string ReadElfBuildId(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::vector<unsigned char> head(kHeadBytes);
  const ssize_t got = pread(fd, head.data(), head.size(), 0);
  close(fd);
  // A short read, or a failed one (negative), yields no id.
  if (got < static_cast<ssize_t>(sizeof(Elf64_Ehdr))) return {};
  head.resize(static_cast<size_t>(got));
  Elf64_Ehdr header;
  std::memcpy(&header, head.data(), sizeof(header));
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_phentsize != sizeof(Elf64_Phdr))
    return {};
  for (size_t i = 0; i < header.e_phnum; ++i) {
    const uint64_t at = header.e_phoff + i * sizeof(Elf64_Phdr);
    // Only program headers inside the bytes read are looked at; the first one outside ends the
    // search.
    if (at + sizeof(Elf64_Phdr) > head.size()) break;
    Elf64_Phdr program;
    std::memcpy(&program, head.data() + at, sizeof(program));
    if (program.p_type != PT_NOTE || program.p_offset > head.size() ||
        program.p_filesz > head.size() - program.p_offset)
      continue;
    std::string id = BuildIdInNotes(head, program.p_offset, program.p_filesz);
    if (!id.empty()) return id;
  }
  return {};
}

std::string DescribeSystem() {
  std::string pretty;
  std::ifstream release("/etc/os-release");
  std::string line;
  while (std::getline(release, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    pretty = line.substr(12);
    // A value quoted as PRETTY_NAME="..." loses its quotes.
    if (pretty.size() >= 2 && pretty.front() == '"' && pretty.back() == '"')
      pretty = pretty.substr(1, pretty.size() - 2);
    break;
  }
  utsname names;
  std::string kernel;
  if (uname(&names) == 0) kernel = std::string(names.sysname) + " " + names.release;
  if (pretty.empty()) return kernel;
  // Both parts are joined with "; ", or whichever one is known is returned, or empty.
  return kernel.empty() ? pretty : pretty + "; " + kernel;
}

}  // namespace jrn::bugreport
