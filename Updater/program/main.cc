// The updater: started by the launcher with the announced build, it
// installs that build and starts the launcher again. It never leaves the
// user without a launcher: whatever fails, the current version is started,
// and the launcher does not hand over again for the same version for a
// while (set before anything else, so a killed updater counts as failed).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Common/Utils/Deployment.h"
#include "Common/Utils/UpdateState.h"
#include "Updater/launcher_start.h"
#include "Updater/program/real_steps.h"
#include "Updater/program/update_window.h"
#include "Updater/update_args.h"
#include "Updater/update_flow.h"
#include "base/logging.h"
#include "base/logging_file_sink.h"
#include "base/string_conversions.h"
#include "platform/http/http_transfer.h"
#include "platform/kit/message_loop.h"
#include "platform/kit/skin_archive.h"
#include "platform/os/module_path.h"

namespace {

using namespace jrn::updater;

constexpr jrn::kit::UINT kStatusMessage = 0x8000 + 11;  // WM_APP + 11
constexpr char kDefaultLauncher[] = "DovuVuzi";

// The latest status from the worker, read by the window thread.
struct SharedStatus {
  std::mutex lock;
  Status status;
};

void StartCurrentVersion(const std::string& program_dir, const std::string& exe_name) {
  uint32_t pid = 0;
  std::string error;
  if (!StartLauncher(program_dir, exe_name, &pid, &error)) LOG(ERROR) << "Update: " << error;
}

// The end of every path that did not install: the update is put off and the
// installed launcher starts.
void GiveUp(const std::string& program_dir, const UpdateArgs& args, const RealSteps* steps) {
  if (!args.new_version.empty()) update_state::Defer(args.new_version);
  if (steps) ReleaseLauncherClaim(*steps);
  if (!WaitForLauncherToLeave(20000)) LOG(INFO) << "Update: the launcher still holds its claim";
  LOG(INFO) << "Update: starting the current version";
  StartCurrentVersion(program_dir, args.exe_name.empty() ? kDefaultLauncher : args.exe_name);
}

void Succeeded() {
  update_state::ClearDeferral();
  update_state::ClearWaitingUpdate();
}

int RunWithoutWindow(const std::string& program_dir, const UpdateArgs& args, RealSteps& steps) {
  std::atomic<bool> cancel{false};
  const Status end = RunUpdate(steps.steps, [](const Status&) {}, cancel);
  if (end.stage == Stage::kDone) {
    Succeeded();
    return 0;
  }
  GiveUp(program_dir, args, &steps);
  return 1;
}

int RunWithWindow(const std::string& program_dir, const UpdateArgs& args, RealSteps& steps) {
  auto shared = std::make_shared<SharedStatus>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::thread worker;
  int exit_code = 1;
  UpdateWindow* window = nullptr;

  auto run = [&] {
    if (worker.joinable()) worker.join();
    cancel->store(false);
    const jrn::kit::HWND hwnd = window->GetHWND();
    worker = std::thread([&steps, shared, cancel, hwnd] {
      RunUpdate(
          steps.steps,
          [&](const Status& status) {
            {
              std::lock_guard<std::mutex> hold(shared->lock);
              shared->status = status;
            }
            jrn::kit::PostMessage(hwnd, kStatusMessage, 0, 0);
          },
          *cancel);
    });
  };
  UpdateWindow::Actions actions;
  actions.cancel = [cancel] {
    LOG(INFO) << "Update: cancel pressed";
    cancel->store(true);
  };
  actions.retry = [&] {
    LOG(INFO) << "Update: retry pressed";
    run();
  };
  actions.start_current = [&] {
    LOG(INFO) << "Update: start the current version pressed";
    jrn::kit::PostQuitMessage(0);
  };
  window = new UpdateWindow(args.product.empty() ? kDefaultLauncher : args.product,
                            args.new_version, actions);

  const jrn::kit::HWND hwnd =
      window->Create(nullptr, u"Update", jrn::kit::WS_VISIBLE | jrn::kit::WS_OVERLAPPEDWINDOW, 0);
  if (!hwnd) {
    LOG(ERROR) << "Update: no window (" << window->last_error() << "), going on without";
    delete window;
    return RunWithoutWindow(program_dir, args, steps);
  }
  window->CenterWindow();
  window->ShowWindow(true, true);
  run();

  // The loop ends by "Start the current version" (or closing on failure),
  // or when the worker has finished with success or cancel.
  bool done = false, cancelled = false;
  jrn::kit::MSG msg;
  while (jrn::kit::GetMessage(&msg)) {
    if (msg.message == kStatusMessage) {
      Status status;
      {
        std::lock_guard<std::mutex> hold(shared->lock);
        status = shared->status;
      }
      window->Show(status);
      if (status.stage == Stage::kDone || status.stage == Stage::kCancelled) {
        done = status.stage == Stage::kDone;
        cancelled = !done;
        break;
      }
      continue;
    }
    jrn::kit::DispatchMessage(msg);
  }
  if (worker.joinable()) worker.join();
  window->ShowWindow(false, false);
  if (done) {
    Succeeded();
    exit_code = 0;
  } else {
    LOG(INFO) << (cancelled ? "Update: cancelled" : "Update: not installed");
    GiveUp(program_dir, args, &steps);
  }
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit then fails the write (EFBIG), which the download
  // reports, instead of ending the updater halfway.
  std::signal(SIGXFSZ, SIG_IGN);
  jrn::base::AddLogSink(jrn::base::LoggingFileSinkWin::Instance(), jrn::base::LS_INFO);
  const std::vector<std::string> argv_list(argv, argv + argc);
  std::string line;
  for (const std::string& arg : argv_list) line += (line.empty() ? "" : " ") + arg;
  LOG(INFO) << "Update Start: " << line;
  // Before a switch can move this program's folder away under it.
  const std::string program_dir = jrn::platform::ExecutableDir();

  UpdateArgs args;
  std::string error;
  if (!ParseUpdateArgs(argv_list, &args, &error)) {
    LOG(ERROR) << "Update: " << error;
    GiveUp(program_dir, args, nullptr);
    return 2;
  }
  update_state::Defer(args.new_version);
  // The administrator's deployment file is the launcher's, not one of ours.
  UseDeploymentOfProgram(jrn::base::Utf8ToWide(args.exe_name));
  jrn::platform::HttpGlobalInit();

  RealSteps steps;
  if (!MakeRealSteps(args, program_dir, &steps, &error)) {
    LOG(ERROR) << "Update: " << error;
    GiveUp(program_dir, args, nullptr);
    return 2;
  }
  std::string skin_error;
  const bool window = jrn::kit::InitWindowThread() &&
                      jrn::kit::LoadSkinArchiveFromResource(&skin_error);
  if (!window) LOG(INFO) << "Update: no display or skin (" << skin_error << "), no window";
  const int code = window ? RunWithWindow(program_dir, args, steps)
                          : RunWithoutWindow(program_dir, args, steps);
  LOG(INFO) << "Update Exit: " << code;
  jrn::base::LoggingFileSinkWin::Instance()->Finish();
  return code;
}
