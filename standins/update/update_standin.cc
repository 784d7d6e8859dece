// Stand-in of the updater. Appends its working folder and arguments, one
// per line, to the file named by JRN_UPDATE_RECORD:
//   cwd=<folder>
//   arg0=<program> ... argN=<switch>
//   own_session=1 (0 when it shares the launcher's session)
// With JRN_UPDATE_SEND_EXIT=1 it then posts the "-quitmsgid:" message to
// the launcher's main window (by its window class) and records
//   exit_posted=1 (or 0 when no launcher window listens).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kit/class_socket.h"

namespace {
constexpr char16_t kMainWindowClass[] = u"DlgMainBA9C3BC0_DOVUVUZI";
}

int main(int argc, char** argv) {
  std::string text;
  char cwd[4096];
  text += "cwd=" + std::string(getcwd(cwd, sizeof(cwd)) ? cwd : "") + "\n";
  unsigned quit_message = 0;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    text += "arg" + std::to_string(i) + "=" + arg + "\n";
    if (arg.rfind("-quitmsgid:", 0) == 0)
      quit_message = static_cast<unsigned>(strtoul(arg.c_str() + 11, nullptr, 10));
  }
  text += std::string("own_session=") + (getsid(0) == getpid() ? "1" : "0") + "\n";
  const char* send_exit = getenv("JRN_UPDATE_SEND_EXIT");
  if (send_exit && std::string(send_exit) == "1" && quit_message) {
    bool posted = jrn::kit::PostMessageToClass(kMainWindowClass, quit_message, 0, 0);
    text += std::string("exit_posted=") + (posted ? "1" : "0") + "\n";
  }
  const char* record = getenv("JRN_UPDATE_RECORD");
  if (!record || !*record) return 0;
  FILE* out = fopen(record, "a");
  if (!out) return 1;
  fputs(text.c_str(), out);
  fclose(out);
  return 0;
}
