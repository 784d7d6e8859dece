// The order of an update: wait for the launcher to be gone, download,
// verify, install, start the new version and keep it, or put the old one
// back. Each step is given by the caller (the program wires the real ones;
// tests give their own), so the rules of the order are tested alone.
#ifndef UPDATER_UPDATE_FLOW_H_
#define UPDATER_UPDATE_FLOW_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace jrn::updater {

enum class Stage {
  kWaitingForLauncher,
  kDownloading,
  kVerifying,
  kInstalling,
  kStartingNew,
  kDone,       // the new version runs
  kFailed,     // |error| says why; nothing half-installed is left in use
  kCancelled,  // the user stopped the download
};

struct Progress {
  uint64_t received = 0;
  uint64_t total = 0;  // 0: not known
  double bytes_per_second = 0;
};

struct Status {
  Stage stage = Stage::kWaitingForLauncher;
  Progress progress;
  std::string error;  // one plain sentence, for the user and the log
};

// A step's answer: true, or false with a plain sentence in |error|.
using Step = std::function<bool(std::string* error)>;

struct DownloadResult {
  bool ok = false;
  bool cancelled = false;
  std::string error;
};

struct UpdateSteps {
  Step wait_for_launcher;
  std::function<DownloadResult(const std::function<void(const Progress&)>& on_progress,
                               const std::atomic<bool>& cancel)>
      download;
  Step verify;
  Step install;
  // Starts the new version and waits until it is up.
  Step start_new;
  // The new version did not start: the installed one goes back (a step
  // that cannot do that leaves the new one).
  std::function<void()> roll_back;
  // The new version is up: what was kept for a way back goes.
  std::function<void()> commit;
  // The download is of no further use (verification failed, or done).
  std::function<void()> discard_download;
};

// Runs |steps| in order on the calling thread, reporting every change of
// stage and every progress through |on_status|. |cancel| counts only while
// waiting and downloading; after that the update runs to its end.
Status RunUpdate(const UpdateSteps& steps, const std::function<void(const Status&)>& on_status,
                 const std::atomic<bool>& cancel);

const char* StageName(Stage stage);

}  // namespace jrn::updater

#endif  // UPDATER_UPDATE_FLOW_H_
