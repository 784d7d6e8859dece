/*
 * Produces the DISPLAY and XAUTHORITY entries that a child built with an environment from scratch
 * needs to reach the test's X server.
 */
#include "tests/support/display_access.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace jrn::test {

namespace fs = std::filesystem;

std::string DisplayAuthorityFile() {
  if (const char* set = getenv("XAUTHORITY"); set && *set) {
    std::error_code ec;
    // The path is made absolute because a child may run in another working folder. If that fails,
    // the value is kept as given.
    const fs::path absolute = fs::absolute(set, ec);
    return ec ? set : absolute.string();
  }
  // Xlib's own default, with the user's home from the password file should
  // a test have moved HOME.
  std::vector<std::string> homes;
  if (const char* home = getenv("HOME"); home && *home) homes.push_back(home);
  if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) homes.push_back(user->pw_dir);
  // HOME is tried before the home from the password file, and the first readable .Xauthority wins.
  for (const std::string& home : homes) {
    const std::string file = home + "/.Xauthority";
    if (access(file.c_str(), R_OK) == 0) return file;
  }
  return "";
}

std::vector<std::string> DisplayEnvironment() {
  std::vector<std::string> env;
  const char* display = getenv("DISPLAY");
  // With no display the list is empty, so XAUTHORITY is left out too.
  if (!display || !*display) return env;
  env.push_back(std::string("DISPLAY=") + display);
  const std::string authority = DisplayAuthorityFile();
  if (!authority.empty()) env.push_back("XAUTHORITY=" + authority);
  return env;
}

}  // namespace jrn::test
