/*
 * Builds zip archives for the archive and skin tests. BuildZip writes the name/content pairs as
 * deflated entries through minizip into a temporary file, reads the bytes back and removes the
 * file. AddSharedDirectoryEntries rewrites such an archive at the byte level: it uses the
 * little-endian Get and Put helpers to read and patch fields of the zip central directory and its
 * end record, so many directory entries can share one local header.
 */
#include "tests/kit/zip_builder.h"

#include <minizip/zip.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::string BuildZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  // mkstemp replaces the XXXXXX with a unique suffix and creates the file. The descriptor is
  // closed because minizip reopens the file by its path.
  char path[] = "/tmp/kit-zip-XXXXXX";
  int fd = mkstemp(path);
  close(fd);
  zipFile zip = zipOpen(path, APPEND_STATUS_CREATE);
  for (const auto& [name, data] : entries) {
    zipOpenNewFileInZip(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                        Z_DEFLATED, Z_DEFAULT_COMPRESSION);
    zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size()));
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::remove(path);
  return bytes.str();
}

namespace {
// Reads |bytes| bytes starting at |at| as a little-endian value, highest byte first: the bytes
// 0x34 0x12 give 0x1234.
uint32_t Get(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}
void Put(std::string& s, size_t at, int bytes, uint32_t v) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
}  // namespace

std::string AddSharedDirectoryEntries(const std::string& zip, int copies) {
  // With no archive comment, the 22-byte end record is the last thing in the archive. Its offsets
  // 10, 12 and 16 hold the total entry count, the directory size and the directory offset.
  const size_t eocd = zip.size() - 22;  // no archive comment
  const uint32_t count = Get(zip, eocd + 10, 2);
  const uint32_t cd_size = Get(zip, eocd + 12, 4);
  const uint32_t cd_at = Get(zip, eocd + 16, 4);
  // A directory header is 46 fixed bytes followed by a name, an extra field and a comment, whose
  // lengths sit at offsets 28, 30 and 32.
  const size_t first_len = 46 + Get(zip, cd_at + 28, 2) + Get(zip, cd_at + 30, 2) +
                           Get(zip, cd_at + 32, 2);
  const std::string first = zip.substr(cd_at, first_len);
  const size_t name_end = 46 + Get(zip, cd_at + 28, 2) - 1;
  std::string extra;
  for (int i = 0; i < copies; ++i) {
    std::string copy = first;
    // Only the last name character changes, so every length and the local-header offset stay as
    // they were. For example "a.txt" becomes "a.txA", "a.txB" and so on, with names repeating
    // after 26 copies.
    copy[name_end] = static_cast<char>('A' + i % 26);
    extra += copy;
  }
  // The copies go straight after the old directory, so the directory offset at 16 stays valid.
  // Only the counts at 8 and 10 and the size at 12 need rewriting.
  std::string out = zip.substr(0, cd_at + cd_size) + extra + zip.substr(eocd);
  const size_t new_eocd = out.size() - 22;
  Put(out, new_eocd + 8, 2, count + copies);
  Put(out, new_eocd + 10, 2, count + copies);
  Put(out, new_eocd + 12, 4, cd_size + static_cast<uint32_t>(extra.size()));
  return out;
}
