#include "tests/ui/custom_service_support.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace jrn::ui_test {
namespace {

struct DesktopStandIn {
  std::string root;
  std::string record;

  DesktopStandIn() {
    char pattern[] = "/tmp/jrn_desktop_XXXXXX";
    root = mkdtemp(pattern);
    record = root + "/launches.txt";
    const std::string data = root + "/data";
    const std::string config = root + "/config";
    std::filesystem::create_directories(data + "/applications");
    std::filesystem::create_directories(config);
    const std::string recorder = root + "/record-uri";
    {
      std::ofstream out(recorder);
      out << "#!/bin/sh\n"
             "# One line per launch: every argument in brackets.\n"
             "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" << record << "'\n"
             "echo >> '" << record << "'\n";
    }
    // Executable, so the .desktop entry's Exec can run it.
    chmod(recorder.c_str(), 0755);
    std::ofstream(data + "/applications/jrn-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\n"
           "Exec=" << recorder << " %u\n"
           "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(config + "/mimeapps.list")
        << "[Default Applications]\n"
           "x-scheme-handler/http=jrn-test-browser.desktop\n"
           "x-scheme-handler/https=jrn-test-browser.desktop\n";
    // The final 1 overwrites any value already in the environment.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // No session bus: GIO must not wait for one (or start one).
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root + "/no-bus").c_str(), 1);
  }
  ~DesktopStandIn() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

DesktopStandIn& StandIn() {
  static DesktopStandIn stand_in;
  return stand_in;
}

// Before main: GIO reads the XDG folders once, on first use.
const bool g_installed = (StandIn(), true);

}  // namespace

std::vector<std::string> RecordedLaunches() {
  std::ifstream in(StandIn().record);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // Strips only the outer pair; several arguments keep their inner brackets, so [a][b] becomes
    // a][b.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
      line = line.substr(1, line.size() - 2);
    lines.push_back(line);
  }
  return lines;
}

// Opening with trunc and closing at once leaves the file empty.
void ClearRecordedLaunches() { std::ofstream(StandIn().record, std::ios::trunc); }

std::string ShellMarkerPath() { return StandIn().root + "/shell-ran"; }

}  // namespace jrn::ui_test
