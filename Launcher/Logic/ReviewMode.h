// The review mode the launcher shows. The window title, the window and tray
// icons, the log file's level and the plug-in's base information all follow
// this one value, so they never disagree. Until the channel's answer has
// come it is provisional: in review, the neutral presentation the launcher
// also keeps when no answer ever comes. The debug output (standard error)
// keeps every line while the mode is provisional and follows the answer.
#ifndef LAUNCHER_LOGIC_REVIEW_MODE_H_
#define LAUNCHER_LOGIC_REVIEW_MODE_H_

namespace review_mode {

// Any thread.
bool InReview();
// The channel's answer: the mode is no longer provisional. True when the
// mode changed; the log takes the answer's level at once when it is open.
// Window thread.
bool Set(bool in_review);
// No answer will come (every ask failed): the provisional mode stays, for
// good. Any thread.
void GiveUpAnswer();
// True once the channel has answered or GiveUpAnswer was called. Any thread.
bool Settled();
// Registers the log file at the mode's level: ERROR in review, else INFO
// (for the debug output too, once the channel has answered). Any thread.
void OpenLogFile();
// Provisional again, the log file not registered (tests only).
void ResetForTesting();

}  // namespace review_mode

#endif  // LAUNCHER_LOGIC_REVIEW_MODE_H_
