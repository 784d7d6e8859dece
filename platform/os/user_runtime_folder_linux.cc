#include "platform/os/user_runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/os/code_page.h"

namespace jrn::platform {

namespace {

bool IsPrivateFolder(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    // Another process (a second launcher started at the same moment) may
    // make it between the look and the make: that one is as good.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (lstat(path.c_str(), &st) != 0) return false;
  }
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string UserRuntimeFolder(const std::string& leaf) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder;
  if (runtime && runtime[0] == '/') {
    struct stat st;
    if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) folder = std::string(runtime) + "/" + leaf;
  }
  if (folder.empty()) folder = "/tmp/" + leaf + "-" + std::to_string(geteuid());
  return IsPrivateFolder(folder) ? folder : std::string();
}

std::string SafeObjectFileName(const std::u16string& name) {
  const std::string utf8 = WideToMultiByte(name, CP_UTF8);
  std::string out;
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        c == '_' || c == '-' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof(hex), "%%%02X", c);
      out += hex;
    }
  }
  // "." and ".." would name folders, not objects.
  if (out == "." || out == "..") out = "%2E" + out.substr(1);
  return out;
}

}  // namespace jrn::platform
