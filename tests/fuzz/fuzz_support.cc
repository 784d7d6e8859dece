#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fuzz {

namespace {

// Taken before libFuzzer's -close_fd_mask closes descriptor 2.
const int g_report_fd = dup(STDERR_FILENO);

// Never destroyed: the folder is removed by an exit handler.
const std::string* g_scratch = nullptr;

void RemoveScratch() {
  if (g_scratch && *g_scratch != "/tmp") std::filesystem::remove_all(*g_scratch);
}

}  // namespace

void PropertyFailed(const char* file, int line, const char* condition) {
  char text[1024];
  const int n = std::snprintf(text, sizeof(text), "%s:%d: property does not hold: %s\n", file, line,
                              condition);
  if (n > 0 && g_report_fd >= 0) {
    const size_t length = std::min(static_cast<size_t>(n), sizeof(text) - 1);
    (void)!write(g_report_fd, text, length);
  }
  std::abort();
}

std::string ScratchPath(const char* name) {
  if (!g_scratch) {
    // Memory-backed where there is one: the file harnesses write and
    // rename a file on every run.
    char shm[] = "/dev/shm/jrn-fuzz-XXXXXX";
    char tmp[] = "/tmp/jrn-fuzz-XXXXXX";
    const char* made = mkdtemp(shm);
    if (!made) made = mkdtemp(tmp);
    g_scratch = new std::string(made ? made : "/tmp");
    std::atexit(RemoveScratch);
  }
  return *g_scratch + "/" + name;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace fuzz
