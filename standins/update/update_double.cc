// Test double of the updater. Appends its working folder and arguments, one
// per line, to the file named by JRN_UPDATE_RECORD:
//   cwd=<folder>
//   arg0=<program> ... argN=<switch>
//   own_session=1 (0 when it shares the launcher's session)
// then what it finds of the launcher that started it (the pid in the file
// named by JRN_UPDATE_LAUNCHER_PID_FILE, else its parent):
//   launcher_pid=<pid>
//   instance_free=1 (0 while the launcher's single-instance claim is held)
//   launcher_processes=<n> (processes other than the launcher and this one
//     that are its children or in its process group and still run: the
//     engine's web and network processes)
//   launcher_process_names=<pid>:<name>:<state>:child|group ... (when any)
// With JRN_UPDATE_AWAIT_EXIT=1 it waits (at most 30 s) for the launcher to
// end and records
//   launcher_exited=1 (or 0)
// With JRN_UPDATE_SEND_EXIT=1 it then posts the "-quitmsgid:" message to
// the launcher's main window (by its window class) and records
//   exit_posted=1 (or 0 when no launcher window listens).
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/kit/class_socket.h"
#include "platform/os/instance_lock.h"

namespace {

constexpr char16_t kMainWindowClass[] = u"DlgMainBA9C3BC0_DOVUVUZI";
constexpr char16_t kInstanceName[] = u"D3D1278A7268465999967F23C7D2644_DOVUVUZI";

struct Stat {
  char state = 0;
  long parent = 0;
  long group = 0;
};

// From /proc/<pid>/stat; false when the process is gone.
bool ReadStat(pid_t pid, Stat* stat) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return false;
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(text.substr(close + 1));
  return static_cast<bool>(rest >> stat->state >> stat->parent >> stat->group);
}

// A zombie has ended; only its parent has not collected it yet.
bool Running(const Stat& stat) { return stat.state != 'Z' && stat.state != 'X'; }

bool Alive(pid_t pid) {
  Stat stat;
  return ReadStat(pid, &stat) && Running(stat);
}

// The launcher leads its process group in the tests, so the engine's
// processes are found there even once the launcher's end has handed them
// to another parent.
int LauncherProcesses(pid_t launcher, std::string* names) {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(atol(entry->d_name));
    if (pid <= 0 || pid == getpid() || pid == launcher) continue;
    Stat stat;
    if (ReadStat(pid, &stat) && Running(stat) &&
        (stat.parent == launcher || stat.group == launcher)) {
      ++count;
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      std::getline(comm, name);
      *names += " " + std::to_string(pid) + ":" + name + ":" + stat.state +
                (stat.parent == launcher ? ":child" : ":group");
    }
  }
  closedir(proc);
  return count;
}

pid_t LauncherPid() {
  const char* file = getenv("JRN_UPDATE_LAUNCHER_PID_FILE");
  if (file && *file) {
    std::ifstream in(file);
    long pid = 0;
    if (in >> pid && pid > 0) return static_cast<pid_t>(pid);
  }
  return getppid();
}

bool Enabled(const char* name) {
  const char* value = getenv(name);
  return value && std::string(value) == "1";
}

}  // namespace

int main(int argc, char** argv) {
  const pid_t launcher = LauncherPid();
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
  text += "launcher_pid=" + std::to_string(launcher) + "\n";
  const bool free = jrn::platform::ClaimInstance(kInstanceName) == jrn::platform::InstanceClaim::kFirst;
  // Not kept: the launcher started next must be able to take it.
  jrn::platform::ReleaseInstance(kInstanceName);
  text += std::string("instance_free=") + (free ? "1" : "0") + "\n";
  std::string names;
  text += "launcher_processes=" + std::to_string(LauncherProcesses(launcher, &names)) + "\n";
  // Which ones, for a failing test's message.
  if (!names.empty()) text += "launcher_process_names=" + names.substr(1) + "\n";
  if (Enabled("JRN_UPDATE_AWAIT_EXIT")) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Alive(launcher) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    text += std::string("launcher_exited=") + (Alive(launcher) ? "0" : "1") + "\n";
  }
  if (Enabled("JRN_UPDATE_SEND_EXIT") && quit_message) {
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
