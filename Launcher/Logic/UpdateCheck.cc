/*
 * Runs the start-up update check, either on the calling thread or on a single worker thread that a
 * caller with a deadline can stop waiting for. A positive answer that comes after the caller left
 * is recorded and passed once to a handler, which may be set before or after it arrives.
 * BuildUpdateArguments feeds CUpdateAgent::ParseArgs, CheckIDCUpdate fills the agent's
 * process-wide fields, and BuildUpdaterArgv later reads the found build from them to start the
 * updater. WorkerLock guards the worker slot and the begun check, each check guards its own
 * answer, and late updates have a separate lock.
 */
#include "Launcher/Logic/UpdateCheck.h"

#include <chrono>
#include <ctime>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "Common/Utils/NetworkDeadline.h"
#include "Common/Utils/UpdateState.h"
#include "Common/Utils/Utils.h"
#include "Launcher/Logic/AppSettings.h"
#include "Launcher/Logic/UpdateAgent.h"
#include "base/ini.h"
#include "base/logging.h"
#include "base/string_conversions.h"
#include "platform/os/last_error.h"
#include "platform/os/process_spawn.h"

namespace {

// Removes every double quote, then wraps the rest in quotes: ab"c becomes "abc".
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
  // A missing or empty key falls back to the launcher's own channel.
  return channel.IsEmpty() ? GetChannel() : channel;
}

}  // namespace

StringW BuildUpdateArguments() {
  StringW args = StringW(u"-channel:") + Quoted(GetChannel());
  args += StringW(u" -ver:") + Quoted(GetVersion());
  args += StringW(u" -exename:") + Quoted(GetExeFileName());
  // The same number as WM_APP_EXIT.
  args += StringW(u" -quitmsgid:2135");
  args += StringW(u" -url:") + Quoted(GetPlatformWebAddress());
  args += StringW(u" -prod:") + Quoted(GetProductDisplayName());
  return args;
}

namespace {

// The check started for a caller with a deadline. An answer after the
// caller's fallback is a late one.
struct BoundedCheck {
  std::mutex lock;
  std::condition_variable answered_cv;
  // Set once, by the worker, under lock; update is meaningful only after it.
  bool answered = false;
  bool update = false;
  // Set only by a caller whose wait timed out. The worker reads it under the same lock, so either
  // the caller takes the answer or the worker reports it late, never both.
  bool caller_left = false;
};

// Its own lock: the worker reports here while the shut-down may hold the
// worker's slot to join it.
struct LateUpdate {
  std::mutex lock;
  std::function<void()> handler;
  bool found = false;
  bool delivered = false;
};

LateUpdate& Late() {
  static LateUpdate late;
  return late;
}

void DeliverLateUpdateLocked(LateUpdate& late) {
  // delivered limits the handler to one run. Because it runs under late.lock, replacing the
  // handler waits for a call in progress.
  if (!late.found || late.delivered || !late.handler) return;
  late.delivered = true;
  late.handler();
}

void OnLateAnswer(bool update) {
  if (!update) {
    LOG(INFO) << "CheckForUpdate: late answer, no update";
    return;
  }
  LOG(INFO) << "CheckForUpdate: late answer, update found";
  LateUpdate& late = Late();
  std::lock_guard<std::mutex> hold(late.lock);
  late.found = true;
  DeliverLateUpdateLocked(late);
}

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

namespace {

bool CheckForUpdateUntil(std::optional<network_deadline::Clock::time_point> deadline);

// The check begun ahead of its caller, until CheckForUpdate takes it.
std::shared_ptr<BoundedCheck>& Begun() {
  static std::shared_ptr<BoundedCheck> begun;
  return begun;
}

std::shared_ptr<BoundedCheck> StartBoundedCheck() {
  // Also joins the previous worker before its std::thread is overwritten; assigning to a joinable
  // thread would call std::terminate.
  WaitForUpdateCheck(-1);  // one check at a time: the agent's fields are shared
  CUpdateAgent::ParseArgs(BuildUpdateArguments());
  auto check = std::make_shared<BoundedCheck>();
  std::lock_guard<std::mutex> hold(WorkerLock());
  Worker().check = check;
  Worker().thread = std::thread([check] {
    const bool update = CUpdateAgent::CheckIDCUpdate();
    bool late = false;
    {
      std::lock_guard<std::mutex> answer(check->lock);
      check->answered = true;
      check->update = update;
      late = check->caller_left;
      check->answered_cv.notify_all();
    }
    // Outside check->lock, so a handler never runs while the check is locked.
    if (late) OnLateAnswer(update);
  });
  return check;
}

}  // namespace

void BeginUpdateCheck() {
  // Without a deadline there is no worker to overlap with; CheckForUpdate will run the check
  // itself.
  if (!network_deadline::ForThisThread()) return;
  std::shared_ptr<BoundedCheck> check = StartBoundedCheck();
  std::lock_guard<std::mutex> hold(WorkerLock());
  Begun() = std::move(check);
}

bool CheckForUpdate() { return CheckForUpdateUntil(network_deadline::ForThisThread()); }

bool AwaitUpdateAnswer() { return CheckForUpdateUntil(std::nullopt); }

namespace {

bool CheckForUpdateUntil(std::optional<network_deadline::Clock::time_point> deadline) {
  std::shared_ptr<BoundedCheck> check;
  {
    std::lock_guard<std::mutex> hold(WorkerLock());
    // Taken out of the slot, so only one caller waits on a begun check.
    check = std::exchange(Begun(), nullptr);
  }
  // No begun check and no bound: the check runs synchronously on this thread, after any old worker
  // is joined.
  if (!check && !deadline) {
    WaitForUpdateCheck(-1);
    CUpdateAgent::ParseArgs(BuildUpdateArguments());
    return CUpdateAgent::CheckIDCUpdate();
  }
  if (!check) check = StartBoundedCheck();
  std::unique_lock<std::mutex> hold(check->lock);
  if (!deadline) {
    check->answered_cv.wait(hold, [&] { return check->answered; });
    return check->update;
  }
  // With a predicate, wait_until returns the predicate's value at timeout, so an answer that lands
  // at the deadline still counts.
  if (!check->answered_cv.wait_until(hold, *deadline, [&] { return check->answered; })) {
    check->caller_left = true;
    LOG(INFO) << "CheckForUpdate: no answer before the start-up deadline, it goes on in the "
                 "background";
    return false;
  }
  return check->update;
}

}  // namespace

bool WaitForUpdateCheck(int timeout_ms) {
  std::unique_lock<std::mutex> slot_hold(WorkerLock());
  std::shared_ptr<BoundedCheck> check = Worker().check;
  // A negative timeout skips the wait and goes straight to the join. WorkerLock stays held while
  // waiting, but the worker never takes it.
  if (check && timeout_ms >= 0) {
    std::unique_lock<std::mutex> hold(check->lock);
    if (!check->answered_cv.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                     [&] { return check->answered; }))
      return false;
  }
  // Emptied under the lock and joined outside it. After answering, the worker may still be
  // delivering a late update under Late()'s lock.
  std::thread worker = std::move(Worker().thread);
  Worker().check.reset();
  slot_hold.unlock();
  if (worker.joinable()) worker.join();
  return true;
}

void SetLateUpdateHandler(std::function<void()> on_update) {
  LateUpdate& late = Late();
  std::lock_guard<std::mutex> hold(late.lock);
  late.handler = std::move(on_update);
  // Delivers at once an update that was found before any handler was set.
  DeliverLateUpdateLocked(late);
}

bool LateUpdateFound() {
  LateUpdate& late = Late();
  std::lock_guard<std::mutex> hold(late.lock);
  return late.found;
}

void ResetLateUpdateForTesting() {
  LateUpdate& late = Late();
  std::lock_guard<std::mutex> hold(late.lock);
  late.handler = nullptr;
  late.found = late.delivered = false;
}

bool AnnouncedUpdatePutOff() {
  const std::string version = CUpdateAgent::NewestVersion.str();
  const time_t until = static_cast<time_t>(update_state::DeferredUntil(version));
  // Zero means this version is not put off. If localtime_r fails, the log shows "?".
  if (!until) return false;
  std::tm local = {};
  char when[32] = "?";
  if (localtime_r(&until, &local)) std::strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S", &local);
  LOG(INFO) << "update to " << version << " put off until " << when;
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
      // What the check found: the updater fetches and verifies this build
      // without asking the service again.
      "-newver:" + CUpdateAgent::NewestVersion.str(),
      "-downloadurl:" + jrn::base::AnsiToUtf8(CUpdateAgent::DownloadUrl).str(),
      "-md5:" + CUpdateAgent::DownloadMd5.str(),
  };
}

StringW UpdaterCommandLine(const std::vector<std::string>& argv) {
  StringW line;
  for (size_t i = 0; i < argv.size(); ++i) {
    StringW part = jrn::base::Utf8ToWide(argv[i]);
    // Only the program path is quoted; switches are appended as they stand.
    line += i == 0 ? StringW(u"\"") + part + u"\"" : StringW(u" ") + part;
  }
  return line;
}

bool StartUpdater() {
  const std::vector<std::string> argv = BuildUpdaterArgv();
  LOG(INFO) << "Start Update.exe, path="
            << jrn::base::WideToMultiByte(UpdaterCommandLine(argv), jrn::base::CP_ACP).str();
  std::string folder = Utf8(GetModuleDirW());
  // Drops one trailing slash but keeps a lone "/".
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  jrn::platform::PROCESS_INFORMATION info;
  // The updater replaces the launcher's files after it has gone: nothing
  // that ends the launcher's group or terminal may end the updater.
  if (!jrn::platform::SpawnProcess(argv, folder, false, &info, /*own_session=*/true)) {
    LOG_LASTERROR(INFO) << "Start Update.exe failed";
    return false;
  }
  return true;
}
