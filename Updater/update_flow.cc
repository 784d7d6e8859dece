/*
 * Runs the update stages in a fixed order through the caller's UpdateSteps, keeping one Status
 * that every stage change and progress report passes through. A failure records the step's reason
 * and ends in kFailed. A cancel seen after waiting, or reported by the download, ends in
 * kCancelled. The Status returned is always the last one reported.
 */
#include "Updater/update_flow.h"

#include "base/logging.h"

namespace jrn::updater {

const char* StageName(Stage stage) {
  switch (stage) {
    case Stage::kWaitingForLauncher: return "waiting for the launcher to exit";
    case Stage::kDownloading: return "downloading";
    case Stage::kVerifying: return "verifying";
    case Stage::kInstalling: return "installing";
    case Stage::kStartingNew: return "starting the new version";
    case Stage::kDone: return "done";
    case Stage::kFailed: return "failed";
    case Stage::kCancelled: return "cancelled";
  }
  // Only for a value outside the enum.
  return "?";
}

Status RunUpdate(const UpdateSteps& steps, const std::function<void(const Status&)>& on_status,
                 const std::atomic<bool>& cancel) {
  Status status;
  auto enter = [&](Stage stage) {
    status.stage = stage;
    LOG(INFO) << "Update: " << StageName(stage);
    on_status(status);
  };
  auto fail = [&](const std::string& error) {
    status.error = error;
    LOG(INFO) << "Update failed: " << error;
    enter(Stage::kFailed);
    // fail and cancelled report the final stage and then return a copy of that same Status.
    return status;
  };
  auto cancelled = [&] {
    enter(Stage::kCancelled);
    return status;
  };
  std::string error;

  enter(Stage::kWaitingForLauncher);
  if (!steps.wait_for_launcher(&error)) return fail(error);
  // The cancel flag is read once, after the wait has returned.
  if (cancel) return cancelled();

  enter(Stage::kDownloading);
  const DownloadResult download = steps.download(
      [&](const Progress& progress) {
        status.progress = progress;
        on_status(status);
      },
      cancel);
  // Cancelled is tested before ok, so a result that reports both counts as a cancel and its
  // partial data is discarded.
  if (download.cancelled) {
    steps.discard_download();
    return cancelled();
  }
  if (!download.ok) return fail(download.error);

  enter(Stage::kVerifying);
  if (!steps.verify(&error)) {
    // Nothing of a package that failed its check is kept or used.
    steps.discard_download();
    return fail(error);
  }

  enter(Stage::kInstalling);
  // A failed install keeps the checked download for a retry.
  if (!steps.install(&error)) return fail(error);
  // Once installed, the package is of no further use.
  steps.discard_download();

  enter(Stage::kStartingNew);
  if (!steps.start_new(&error)) {
    steps.roll_back();
    return fail(error);
  }
  // Commit comes only after start_new succeeds, so a failed start can still roll back to the kept
  // version.
  steps.commit();
  enter(Stage::kDone);
  return status;
}

}  // namespace jrn::updater
