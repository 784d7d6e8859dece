#include "Launcher/update_handover.h"

#include <signal.h>

#include <chrono>

#include "Common/Utils/UpdateState.h"
#include "Launcher/Logic/AppSettings.h"
#include "Launcher/Logic/UpdateCheck.h"
#include "Launcher/startup_steps.h"
#include "base/logging.h"
#include "base/string_conversions.h"
#include "platform/engine/runtime.h"
#include "platform/os/instance_lock.h"
#include "platform/os/process_list.h"

namespace {

std::string CurrentVersion() { return jrn::base::WideToUtf8(GetVersion()).str(); }

// The engine's loop runs meanwhile: WebKit lets go of its processes from
// tasks of its own.
bool WaitForNoDescendants(std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!jrn::platform::RunningDescendantProcesses().empty()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    jrn::engine::DoMessageLoopWork(20);
  }
  return true;
}

void SignalDescendants(int signal) {
  for (uint32_t pid : jrn::platform::RunningDescendantProcesses())
    kill(static_cast<pid_t>(pid), signal);
}

// The engine's processes (and the sandbox's around them) end once their
// connection to the launcher goes with the engine; one that hangs must
// not keep the updater from replacing the files it runs from.
void WaitForEngineProcesses() {
  if (WaitForNoDescendants(std::chrono::milliseconds(kEngineExitWaitMs))) {
    LOG(INFO) << "Engine processes gone";
    return;
  }
  LOG(INFO) << "Engine processes still running after " << kEngineExitWaitMs << " ms: "
            << jrn::platform::RunningDescendantProcesses().size() << ", ended";
  SignalDescendants(SIGTERM);
  if (WaitForNoDescendants(std::chrono::milliseconds(1000))) return;
  SignalDescendants(SIGKILL);
  WaitForNoDescendants(std::chrono::milliseconds(1000));
}

}  // namespace

std::string ReasonToAwaitUpdateFirst() {
  const std::string waiting = update_state::WaitingUpdate();
  if (!waiting.empty() && CompareVersion(StringA(waiting), StringA(CurrentVersion())) <= 0) {
    update_state::ClearWaitingUpdate();
    LOG(INFO) << "Waiting update " << waiting << " is installed";
  } else if (!waiting.empty()) {
    return "update " + waiting + " waits for this start";
  }
  if (update_state::PreviousStartUnfinished()) return "the previous start did not reach its window";
  return {};
}

bool HandOverToUpdater() {
  WaitForEngineProcesses();
  jrn::platform::ReleaseInstance(kInstanceEventName);
  update_state::ClearStartRecord();
  LOG(INFO) << "Handing over to the updater";
  return StartUpdater();
}
