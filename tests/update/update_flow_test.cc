// The updater's order of steps, with steps that record what ran: a failure
// at any step leaves nothing half-done in use, a cancel counts only while
// downloading, and a new version that does not come up is rolled back.
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Updater/update_flow.h"

namespace {

using namespace jrn::updater;

// Builds the UpdateSteps for RunUpdate, with each step appending its name to ran. This lets the
// order of calls be compared as one blank-joined text.
struct Recorder {
  std::vector<std::string> ran;
  std::string fail_at;  // the step that answers false
  // When set, the download step raises the shared cancel flag itself, as if cancel were pressed
  // mid-download.
  bool cancel_in_download = false;
  std::atomic<bool> cancel{false};

  UpdateSteps Steps() {
    auto step = [this](const char* name) {
      // A step fails only when fail_at equals its name, and it then writes "<name> broke" as the
      // error. An empty fail_at lets every step pass.
      return [this, name](std::string* error) {
        ran.push_back(name);
        if (fail_at != name) return true;
        *error = std::string(name) + " broke";
        return false;
      };
    };
    UpdateSteps s;
    s.wait_for_launcher = step("wait");
    s.download = [this](const std::function<void(const Progress&)>& on_progress,
                        const std::atomic<bool>& cancel_flag) {
      ran.push_back("download");
      on_progress(Progress{10, 100, 5});
      // The flag is raised before cancel_flag is read. That only affects the result because
      // RunUpdate is handed this same r.cancel.
      if (cancel_in_download) cancel.store(true);
      DownloadResult r;
      r.cancelled = cancel_flag.load();
      // A cancelled download reports neither success nor an error. Otherwise it fails only when
      // fail_at is "download".
      r.ok = !r.cancelled && fail_at != "download";
      if (!r.ok && !r.cancelled) r.error = "download broke";
      return r;
    };
    s.verify = step("verify");
    s.install = step("install");
    s.start_new = step("start");
    s.roll_back = [this] { ran.push_back("roll_back"); };
    s.commit = [this] { ran.push_back("commit"); };
    s.discard_download = [this] { ran.push_back("discard"); };
    return s;
  }
};

// Joins with single blanks, so {"wait","download"} gives "wait download", and an empty list gives
// "".
std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& p : parts) text += (text.empty() ? "" : " ") + p;
  return text;
}

// The table fixes the order of steps. After a good verify the download is discarded before start,
// and a failed verify also discards it. A failed install keeps it. A failed start rolls back, and
// commit comes only after a successful start.
TEST(UpdateFlowTest, EachFailureEndsWithItsErrorAndLeavesNothingHalfDone) {
  struct Case {
    std::string fail_at;
    Stage end;
    std::string ran;
  } cases[] = {
      {"", Stage::kDone, "wait download verify install discard start commit"},
      {"wait", Stage::kFailed, "wait"},
      {"download", Stage::kFailed, "wait download"},
      {"verify", Stage::kFailed, "wait download verify discard"},
      // The checked download stays for a retry.
      {"install", Stage::kFailed, "wait download verify install"},
      {"start", Stage::kFailed, "wait download verify install discard start roll_back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("failing at: " + c.fail_at);
    Recorder r;
    r.fail_at = c.fail_at;
    std::vector<Stage> seen;
    const Status end = RunUpdate(r.Steps(), [&](const Status& s) { seen.push_back(s.stage); },
                                 r.cancel);
    EXPECT_EQ(end.stage, c.end);
    EXPECT_EQ(Joined(r.ran), c.ran);
    // The last stage reported to the callback must equal the returned stage.
    EXPECT_EQ(seen.back(), c.end);
    if (c.end == Stage::kFailed) {
      EXPECT_EQ(end.error, c.fail_at + " broke");
    }
  }
}

TEST(UpdateFlowTest, ProgressReachesTheCallerDuringTheDownload) {
  Recorder r;
  Progress last;
  RunUpdate(r.Steps(), [&](const Status& s) {
    if (s.stage == Stage::kDownloading) last = s.progress;
  }, r.cancel);
  // The Progress{10, 100, 5} sent by the download step reaches the callback while the stage is
  // kDownloading.
  EXPECT_EQ(last.received, 10u);
  EXPECT_EQ(last.total, 100u);
}

TEST(UpdateFlowTest, ACancelCountsWhileWaitingOrDownloadingOnly) {
  {
    Recorder r;
    r.cancel_in_download = true;
    const Status end = RunUpdate(r.Steps(), [](const Status&) {}, r.cancel);
    EXPECT_EQ(end.stage, Stage::kCancelled);
    EXPECT_EQ(Joined(r.ran), "wait download discard");
  }
  {
    Recorder r;
    // Raised before RunUpdate, the flag ends the run right after the wait step, with no download
    // and nothing to discard.
    r.cancel.store(true);  // pressed while waiting for the launcher
    const Status end = RunUpdate(r.Steps(), [](const Status&) {}, r.cancel);
    EXPECT_EQ(end.stage, Stage::kCancelled);
    EXPECT_EQ(Joined(r.ran), "wait");
  }
}

}  // namespace
