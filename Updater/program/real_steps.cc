/*
 * Builds the updater's real steps as closures over one shared StepsState, which RunUpdate drives.
 * The state carries across steps and retries. checked lets a retry skip fetching and checking a
 * package already verified. claimed records that this process holds the launcher's single-instance
 * claim until it is released. old_dir keeps the previous folder installation, so RollBack can
 * switch it back or Commit can drop it. MakeRealSteps first completes any interrupted switch,
 * detects the installation kind and picks the package path from it.
 */
#include "Updater/program/real_steps.h"

#include "Common/Utils/UpdateState.h"
#include "Launcher/startup_steps.h"
#include "Updater/deb_upgrade.h"
#include "Updater/folder_switch.h"
#include "Updater/folder_unpack.h"
#include "Updater/installation_kind.h"
#include "Updater/launcher_start.h"
#include "Updater/package_download.h"
#include "Updater/package_verify.h"
#include "Updater/private_folder.h"
#include "base/logging.h"
#include "platform/os/instance_lock.h"

namespace jrn::updater {

struct StepsState {
  UpdateArgs args;
  std::string program_dir;
  // Stays kUnsupported only when MakeRealSteps fails, and then no steps are built.
  InstallKind kind = InstallKind::kUnsupported;
  // Guarded by PreparePrivateFolder before each download.
  std::string download_dir;
  std::string package;   // the download
  bool checked = false;  // |package| passed its checks (a retry skips them)
  bool claimed = false;  // this process holds the launcher's single instance
  std::string old_dir;   // folder kind: the previous installation, until the new one runs
};

namespace {

// How long the launcher may take to let its claim go after handing over.
constexpr int kLauncherExitWaitMs = 20000;
// How long the new version may take to show its window.
constexpr int kNewVersionStartMs = 60000;
// Bigger than any build of the launcher will be.
constexpr uint64_t kMaxPackageBytes = 1ull << 30;

// The flag makes a second call (from StartNew, then GiveUp through ReleaseLauncherClaim) do
// nothing.
void ReleaseClaim(StepsState& s) {
  if (!s.claimed) return;
  jrn::platform::ReleaseInstance(kInstanceEventName);
  s.claimed = false;
}

bool WaitForLauncher(StepsState& s, std::string* error) {
  // A retry after a successful claim returns at once.
  if (s.claimed) return true;
  using jrn::platform::InstanceClaim;
  const InstanceClaim claim = ClaimLauncherInstance(kLauncherExitWaitMs);
  // kFailed is let through: when the claim cannot be told, the update goes on without holding it,
  // and only a launcher still running stops this step.
  if (claim != InstanceClaim::kFirst && claim != InstanceClaim::kFailed) {
    *error = "DovuVuzi is still running. Close it, then press Retry.";
    return false;
  }
  // Held until the new launcher starts: a launcher started meanwhile would
  // run files being replaced.
  s.claimed = claim == InstanceClaim::kFirst;
  LOG(INFO) << (s.claimed ? "Update: the launcher has left; its claim is held"
                          : "Update: the launcher's claim cannot be told; going on");
  return true;
}

DownloadResult Download(StepsState& s, const std::function<void(const Progress&)>& on_progress,
                        const std::atomic<bool>& cancel) {
  DownloadResult result;
  // A package verified in an earlier pass is reused, so a Retry after a failed install or start
  // does not fetch it again.
  if (s.checked) {
    result.ok = true;
    return result;
  }
  // On failure the sentence is in result.error and ok stays false.
  if (!PreparePrivateFolder(s.download_dir, &result.error)) return result;
  DownloadSpec spec;
  spec.url = s.args.download_url;
  spec.dest_path = s.package;
  spec.max_bytes = kMaxPackageBytes;
  // The lambda turns DownloadProgress into the flow's Progress and calls on_progress without
  // testing it, so the flow must pass a callable.
  const DownloadOutcome outcome = DownloadPackage(
      spec,
      [&](const DownloadProgress& p) {
        on_progress(Progress{p.received, p.total, p.bytes_per_second});
      },
      cancel);
  result.ok = outcome.ok;
  result.cancelled = outcome.cancelled;
  result.error = outcome.error;
  return result;
}

bool Verify(StepsState& s, std::string* error) {
  if (s.checked) return true;
  // A flag that always reads false is passed, so a signature fetch, once started, is not cut by
  // the user's cancel.
  const std::atomic<bool> never{false};
  if (!VerifyDownloadedPackage(s.package, s.args.download_url, s.args.md5, never, error))
    return false;
  // Set only after every check passed; discard_download clears it along with the file.
  s.checked = true;
  return true;
}

bool Install(StepsState& s, std::string* error) {
  // A .deb has its fields read and checked as an upgrade to new_version before InstallDeb runs;
  // the first failing step ends with its sentence.
  if (s.kind == InstallKind::kDebPackage) {
    DebFields fields;
    if (!ReadDebFields(s.package, &fields, error)) return false;
    if (!CheckDebUpgrade(fields, s.args.new_version, error)) return false;
    return InstallDeb(s.package, error);
  }
  std::string new_dir;
  // The folder kind unpacks beside program_dir, then SwitchIn swaps it in and records the previous
  // folder in old_dir.
  if (!UnpackBeside(s.package, s.args.new_version, s.program_dir, &new_dir, error)) return false;
  return SwitchIn(s.program_dir, new_dir, &s.old_dir, error);
}

bool StartNew(StepsState& s, std::string* error) {
  // The claim is dropped first so the new launcher can take the single instance itself.
  ReleaseClaim(s);
  update_state::ClearStartRecord();
  uint32_t pid = 0;
  if (!StartLauncher(s.program_dir, s.args.exe_name, &pid, error)) return false;
  // Waits up to 60 seconds for the window; on a timeout the started process is ended, and the step
  // fails when the window never appeared.
  switch (WaitForStarted(pid, kNewVersionStartMs)) {
    case StartResult::kStarted:
      return true;
    case StartResult::kEnded:
      *error = "The new version ended before its window appeared.";
      return false;
    case StartResult::kTimedOut:
      EndLauncher(pid);
      *error = "The new version did not show its window in time.";
      return false;
  }
  // Reached only for a value outside the three listed results.
  return false;
}

void RollBack(StepsState& s) {
  // Only the user-folder kind with a recorded previous folder has anything to switch back.
  if (s.kind != InstallKind::kUserFolder || s.old_dir.empty()) return;
  std::string error;
  if (SwitchBack(s.program_dir, s.old_dir, &error))
    LOG(INFO) << "Update: the previous version is back in " << s.program_dir;
  else
    LOG(ERROR) << "Update: switching back failed: " << error;
  // Cleared even when switching back failed, so a later RollBack or Commit does not act on it
  // again.
  s.old_dir.clear();
}

void Commit(StepsState& s) {
  // DropOld removes the kept previous folder; clearing old_dir then stops any later RollBack from
  // switching to it.
  if (s.kind == InstallKind::kUserFolder && !s.old_dir.empty()) DropOld(s.old_dir);
  s.old_dir.clear();
}

}  // namespace

bool MakeRealSteps(const UpdateArgs& args, const std::string& program_dir, RealSteps* out,
                   std::string* error) {
  // Shared by every closure and by out->state, so it lives as long as any of them is held.
  auto s = std::make_shared<StepsState>();
  s->args = args;
  s->program_dir = program_dir;
  std::string detail;
  // Runs before detection, so an installation left halfway by an earlier run is judged in its
  // completed form.
  if (RecoverInterruptedSwitch(program_dir, &detail))
    LOG(INFO) << "Update: an earlier switch was completed: " << detail;
  s->kind = DetectInstallation(program_dir, &detail);
  LOG(INFO) << "Update: installation " << detail;
  if (s->kind == InstallKind::kUnsupported) {
    *error = detail;
    return false;
  }
  s->download_dir = update_state::Folder() + "download";
  // Example: a .deb installation downloads to <folder>download/package.deb; any other supported
  // kind downloads to .../package.tar.gz.
  s->package = s->download_dir + (s->kind == InstallKind::kDebPackage ? "/package.deb"
                                                                      : "/package.tar.gz");
  UpdateSteps& steps = out->steps;
  steps.wait_for_launcher = [s](std::string* e) { return WaitForLauncher(*s, e); };
  steps.download = [s](const std::function<void(const Progress&)>& on_progress,
                       const std::atomic<bool>& cancel) {
    return Download(*s, on_progress, cancel);
  };
  steps.verify = [s](std::string* e) { return Verify(*s, e); };
  steps.install = [s](std::string* e) { return Install(*s, e); };
  steps.start_new = [s](std::string* e) { return StartNew(*s, e); };
  steps.roll_back = [s] { RollBack(*s); };
  steps.commit = [s] { Commit(*s); };
  // Removes the package with its side files and clears checked, so the next pass fetches and
  // checks afresh.
  steps.discard_download = [s] {
    DiscardDownload(s->package);
    s->checked = false;
  };
  // Kept so ReleaseLauncherClaim can reach the claim outside the steps.
  out->state = s;
  return true;
}

void ReleaseLauncherClaim(const RealSteps& steps) {
  // A RealSteps never filled by MakeRealSteps has no state and nothing to release.
  if (steps.state) ReleaseClaim(*steps.state);
}

}  // namespace jrn::updater
