#include "Launcher/Logic/UpdateCheck.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Common/Utils/NetworkDeadline.h"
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

namespace {

// The check started for a caller with a deadline. Its answer counts only
// while that caller still waits; after the caller's fallback a late answer
// is dropped.
struct BoundedCheck {
  std::mutex lock;
  std::condition_variable answered_cv;
  bool answered = false;
  bool update = false;
};

std::mutex& WorkerLock() {
  static std::mutex lock;
  return lock;
}

struct WorkerSlot {
  std::thread thread;
  std::shared_ptr<BoundedCheck> check;
  // Normally joined by the shut-down already.
  ~WorkerSlot() {
    if (thread.joinable()) thread.join();
  }
};

WorkerSlot& Worker() {
  static WorkerSlot slot;
  return slot;
}

}  // namespace

bool CheckForUpdate() {
  WaitForUpdateCheck(-1);  // one check at a time: the agent's fields are shared
  CUpdateAgent::ParseArgs(BuildUpdateArguments());
  const std::optional<network_deadline::Clock::time_point> deadline =
      network_deadline::ForThisThread();
  if (!deadline) return CUpdateAgent::CheckIDCUpdate();

  auto check = std::make_shared<BoundedCheck>();
  {
    std::lock_guard<std::mutex> hold(WorkerLock());
    Worker().check = check;
    Worker().thread = std::thread([check] {
      const bool update = CUpdateAgent::CheckIDCUpdate();
      std::lock_guard<std::mutex> answer(check->lock);
      check->answered = true;
      check->update = update;
      check->answered_cv.notify_all();
    });
  }
  std::unique_lock<std::mutex> hold(check->lock);
  if (!check->answered_cv.wait_until(hold, *deadline, [&] { return check->answered; })) {
    LOG(INFO) << "CheckForUpdate: no answer before the start-up deadline, no update this time";
    return false;
  }
  return check->update;
}

bool WaitForUpdateCheck(int timeout_ms) {
  std::unique_lock<std::mutex> slot_hold(WorkerLock());
  std::shared_ptr<BoundedCheck> check = Worker().check;
  if (check && timeout_ms >= 0) {
    std::unique_lock<std::mutex> hold(check->lock);
    if (!check->answered_cv.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                     [&] { return check->answered; }))
      return false;
  }
  std::thread worker = std::move(Worker().thread);
  Worker().check.reset();
  slot_hold.unlock();
  if (worker.joinable()) worker.join();
  return true;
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
