// What the launcher and its updater keep per user between starts, in
// $XDG_STATE_HOME/DovuVuzi/update/ (0700): the start record, an update
// put off after a failed or cancelled install, and an update found during
// a session that waits for the next start. Per user, like the single
// instance. Files are written whole (temporary file and rename), never
// through a link; a damaged or missing file reads as "nothing recorded".
// Any thread.
#ifndef COMMON_UTILS_UPDATE_STATE_H_
#define COMMON_UTILS_UPDATE_STATE_H_

#include <cstdint>
#include <string>

namespace update_state {

// The folder, with its final '/'; created 0700 when missing.
std::string Folder();
// Tests: the folder answered from now on (empty: the XDG one again).
void SetFolderForTesting(const std::string& folder);

// The start record. A launcher marks its start pending before the engine
// starts and started once its window is shown; the updater waits for the
// started mark of the launcher it ran.
struct StartRecord {
  enum State { kNone, kPending, kStarted } state = kNone;
  long pid = 0;
  std::string version;
};
void MarkStartPending(const std::string& version);  // this process
void MarkStarted(const std::string& version);       // this process
void ClearStartRecord();
StartRecord ReadStartRecord();
// A start marked pending by another process that no longer runs: that
// start crashed or was killed before its window.
bool PreviousStartUnfinished();

// After a failed or cancelled update the launcher does not hand over again
// for the same version for |seconds|; a newer announcement is not held.
constexpr int64_t kDeferSeconds = 24 * 60 * 60;
void Defer(const std::string& version, int64_t seconds = kDeferSeconds);
bool IsDeferred(const std::string& version);
// When the deferral of |version| ends (seconds since the epoch); 0 when
// it is not deferred.
int64_t DeferredUntil(const std::string& version);
void ClearDeferral();

// A newer build found while the window was up, installed at the next start.
void SetWaitingUpdate(const std::string& version);
std::string WaitingUpdate();  // empty when none
void ClearWaitingUpdate();

}  // namespace update_state

#endif  // COMMON_UTILS_UPDATE_STATE_H_
