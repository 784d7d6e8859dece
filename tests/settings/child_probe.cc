// A child program for the process tests: writes its working folder and
// its arguments, one per line, to the file named by its first argument,
// then waits for the number of milliseconds in its second (if any).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char cwd[4096] = {0};
  if (!getcwd(cwd, sizeof(cwd))) return 3;
  {
    std::ofstream out(std::string(argv[1]) + ".tmp");
    out << cwd << "\n";
    for (int i = 0; i < argc; ++i) out << argv[i] << "\n";
  }
  std::rename((std::string(argv[1]) + ".tmp").c_str(), argv[1]);
  if (argc > 2) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
  return 7;
}
