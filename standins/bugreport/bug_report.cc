// Stand-in of the crash reporter. Appends its working folder and its
// arguments, one per line, to the file named by JRN_BUGREPORT_RECORD:
//   cwd=<folder>
//   arg0=<program>
//   arg1=<crashed executable's file name>
//   blocked=<numbers of the signals blocked at start, blank-separated>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* record = getenv("JRN_BUGREPORT_RECORD");
  if (!record || !*record) return 0;
  std::string text;
  char cwd[4096];
  text += "cwd=" + std::string(getcwd(cwd, sizeof(cwd)) ? cwd : "") + "\n";
  for (int i = 0; i < argc; ++i)
    text += "arg" + std::to_string(i) + "=" + argv[i] + "\n";
  // The signal mask survives exec: a reporter started from a signal
  // handler would otherwise begin with the crash signals blocked.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  text += "blocked=";
  for (int s = 1; s < NSIG; ++s)
    if (sigismember(&blocked, s) == 1) text += " " + std::to_string(s);
  text += "\n";
  FILE* out = fopen(record, "a");
  if (!out) return 1;
  fputs(text.c_str(), out);
  fclose(out);
  return 0;
}
