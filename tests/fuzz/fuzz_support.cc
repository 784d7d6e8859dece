#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fuzz {

namespace {

// Never destroyed: the folder is removed by an exit handler.
const std::string* g_scratch = nullptr;

void RemoveScratch() {
  if (g_scratch && *g_scratch != "/tmp") std::filesystem::remove_all(*g_scratch);
}

}  // namespace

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
