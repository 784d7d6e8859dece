#include "Launcher/Logic/UpdateCheck.h"

#include "Common/Utils/Utils.h"
#include "Launcher/Logic/AppSettings.h"
#include "Launcher/Logic/UpdateAgent.h"
#include "base/ini.h"
#include "base/logging.h"
#include "base/string_conversions.h"
#include "platform/os/last_error.h"
#include "platform/os/process_spawn.h"

namespace {

StringW Quoted(const StringW& value) {
  std::u16string text = value.str();
  std::erase(text, u'"');
  return StringW(u"\"") + StringW(text) + u"\"";
}

std::string Utf8(const StringW& text) { return jrn::base::WideToUtf8(text).str(); }

// config.ini [app] "update" overrides the channel given to the updater.
StringW UpdaterChannel() {
  StringW channel;
  jrn::base::Ini(GetModuleDirW() + u"Config/config.ini").Read(u"app", u"update", channel);
  return channel.IsEmpty() ? GetChannel() : channel;
}

}  // namespace

StringW BuildUpdateArguments() {
  StringW args = StringW(u"-channel:") + Quoted(GetChannel());
  args += StringW(u" -ver:") + Quoted(GetVersion());
  args += StringW(u" -exename:") + Quoted(GetExeFileName());
  args += StringW(u" -quitmsgid:2135");
  args += StringW(u" -url:") + Quoted(GetPlatformWebAddress());
  args += StringW(u" -prod:") + Quoted(GetProductDisplayName());
  return args;
}

bool CheckForUpdate() {
  CUpdateAgent::ParseArgs(BuildUpdateArguments());
  return CUpdateAgent::CheckIDCUpdate();
}

std::vector<std::string> BuildUpdaterArgv() {
  return {
      Utf8(GetModuleDirW() + kUpdaterProgram),
      "-hwnd:0",
      "-channel:" + Utf8(UpdaterChannel()),
      "-ver:" + Utf8(GetVersion()),
      "-exename:" + Utf8(GetExeFileName()),
      "-quitmsgid:" + std::to_string(WM_APP_EXIT),
      "-url:" + Utf8(GetPlatformWebAddress()),
      "-prod:" + Utf8(GetProductDisplayName()),
  };
}

StringW UpdaterCommandLine(const std::vector<std::string>& argv) {
  StringW line;
  for (size_t i = 0; i < argv.size(); ++i) {
    StringW part = jrn::base::Utf8ToWide(argv[i]);
    line += i == 0 ? StringW(u"\"") + part + u"\"" : StringW(u" ") + part;
  }
  return line;
}

bool StartUpdater() {
  const std::vector<std::string> argv = BuildUpdaterArgv();
  LOG(INFO) << "Start Update.exe, path="
            << jrn::base::WideToMultiByte(UpdaterCommandLine(argv), jrn::base::CP_ACP).str();
  std::string folder = Utf8(GetModuleDirW());
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  jrn::platform::PROCESS_INFORMATION info;
  if (!jrn::platform::SpawnProcess(argv, folder, false, &info)) {
    LOG_LASTERROR(INFO) << "Start Update.exe failed";
    return false;
  }
  return true;
}
