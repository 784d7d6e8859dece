// Finding, ending and starting processes.
#include <cerrno>

#include "Common/Utils/Utils.h"
#include "base/logging.h"
#include "base/string_conversions.h"
#include "platform/os/file_system.h"
#include "platform/os/last_error.h"
#include "platform/os/process_list.h"

using jrn::base::Utf8ToWide;
using jrn::base::WideToUtf8;

namespace {

constexpr int kCommandLineUnits = 259;

bool EndsWithExeNoCase(const StringW& name) {
  return name.GetLength() >= 4 && name.Right(4).CompareNoCase(StringW(u".exe")) == 0;
}

// "Update.exe" and "Update" name the same program here.
StringW WithoutExe(const StringW& name) {
  return EndsWithExeNoCase(name) ? name.Left(name.GetLength() - 4) : name;
}

}  // namespace

std::vector<uint32_t> FindProcessIdsByName(const StringW& exe_name) {
  std::vector<uint32_t> ids;
  // Case and a trailing ".exe" are ignored on both sides, so "update.EXE" matches a process named
  // "Update". An empty name, or ".exe" alone, finds nothing.
  const StringW wanted = WithoutExe(exe_name);
  if (wanted.IsEmpty()) return ids;
  for (const auto& entry : jrn::platform::ListProcesses()) {
    if (WithoutExe(Utf8ToWide(entry.image_name)).CompareNoCase(wanted) == 0)
      ids.push_back(entry.pid);
  }
  return ids;
}

uint32_t FindProcessIdByName(const StringW& exe_name) {
  const std::vector<uint32_t> ids = FindProcessIdsByName(exe_name);
  // The first match in the platform's listing order; 0 means none, which GetProcessPathByName
  // treats as not found.
  return ids.empty() ? 0 : ids.front();
}

StringW GetProcessImagePath(uint32_t pid) {
  const std::string path = jrn::platform::ProcessImagePath(pid);
  if (path.empty()) {
    // errno is read at once, before logging can change it.
    const int error = errno;
    LOG(ERROR) << "Open Process PID: " << pid << ", GLE: " << error;
    return StringW();
  }
  return Utf8ToWide(path);
}

StringW GetProcessPathByName(const StringW& exe_name) {
  const uint32_t pid = FindProcessIdByName(exe_name);
  return pid == 0 ? StringW() : GetProcessImagePath(pid);
}

bool TerminateProcessById(uint32_t pid) { return jrn::platform::KillProcess(pid); }

uint32_t GetCurrentProcessIdValue() { return jrn::platform::CurrentProcessId(); }

bool StartProcess(const StringW& command_line, PROCESS_INFORMATION* info,
                  bool inherit_handles) {
  // Command lines are cut to kCommandLineUnits units before splitting, so arguments past that
  // point are dropped.
  const StringW line = command_line.Left(kCommandLineUnits);
  std::vector<StringW> args = SplitCommandLine(line);
  if (args.empty() || args[0].IsEmpty()) {
    jrn::platform::SetLastError(ENOENT);
    return false;
  }
  std::vector<std::string> argv;
  for (const StringW& arg : args) argv.push_back(WideToUtf8(arg).str());

  std::string& program = argv[0];
  for (char& c : program)
    if (c == '\\') c = '/';
  // The child starts in the program's folder, so a relative program path
  // is named from the caller's current folder first (as CreateProcess does).
  if (program.find('/') != std::string::npos && program[0] != '/') {
    const std::string current = jrn::platform::CurrentDirectory();
    if (!current.empty()) program = current + "/" + program;
  }
  // A missing "x.exe" falls back to "x" when that file exists; the suffix test ignores case, so
  // "Tool.EXE" tries "Tool".
  if (EndsWithExeNoCase(Utf8ToWide(program)) && !jrn::platform::PathExists(program)) {
    const std::string linux_name = program.substr(0, program.size() - 4);
    if (jrn::platform::PathExists(linux_name)) program = linux_name;
  }
  const size_t slash = program.rfind('/');
  // The program's folder without its final '/': "/usr/bin/tool" gives "/usr/bin", "/tool" gives
  // "/", and a bare name gives an empty folder.
  const std::string working_dir =
      slash == std::string::npos ? std::string() : program.substr(0, slash == 0 ? 1 : slash);
  return jrn::platform::SpawnProcess(argv, working_dir, inherit_handles, info);
}

// Returns true for any window, null included.
bool AllowActivationMessage(void* window) { return true; }
