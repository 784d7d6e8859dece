#include "tests/kit/zip_builder.h"

#include <minizip/zip.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::string BuildZip(const std::vector<std::pair<std::string, std::string>>& entries) {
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
