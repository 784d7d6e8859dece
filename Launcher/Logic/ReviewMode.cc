/*
 * One lock-guarded State holds four things: the mode, whether the channel answered, whether the
 * answer was given up, and whether the log file is registered. OpenLogFile and Set re-register the
 * file sink at the mode's level.
 */
#include "Launcher/Logic/ReviewMode.h"

#include <mutex>

#include "base/logging.h"
#include "base/logging_file_sink.h"

namespace review_mode {
namespace {

// The mode and the log file's level change under one lock, so a file
// opened while the mode changes still ends at the new level.
struct State {
  std::mutex lock;
  bool in_review = true;
  bool answered = false;
  bool given_up = false;
  bool log_open = false;
};

State& TheState() {
  static State state;
  return state;
}

void LevelLogLocked(const State& state) {
  const int level = state.in_review ? jrn::base::LS_ERROR : jrn::base::LS_INFO;
  jrn::base::AddLogSink(jrn::base::LoggingFileSinkWin::Instance(), level);
  // The debug level is set only for an answered mode; before Set it is left untouched here.
  if (state.answered) jrn::base::SetDebugLogLevel(level);
}

}  // namespace

bool InReview() {
  State& state = TheState();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.in_review;
}

bool Set(bool in_review) {
  State& state = TheState();
  std::lock_guard<std::mutex> hold(state.lock);
  const bool changed = state.in_review != in_review;
  const bool first_answer = !state.answered;
  state.in_review = in_review;
  state.answered = true;
  // A first answer re-levels the log even when the mode is unchanged. In the provisional review
  // mode with the log open, Set(true) gives changed false but first_answer true, so the debug
  // output moves to ERROR; a second Set(true) does nothing.
  if (state.log_open && (changed || first_answer)) LevelLogLocked(state);
  return changed;
}

void GiveUpAnswer() {
  State& state = TheState();
  std::lock_guard<std::mutex> hold(state.lock);
  state.given_up = true;
}

bool Settled() {
  State& state = TheState();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.answered || state.given_up;
}

void OpenLogFile() {
  State& state = TheState();
  std::lock_guard<std::mutex> hold(state.lock);
  state.log_open = true;
  LevelLogLocked(state);
}

void ResetForTesting() {
  State& state = TheState();
  std::lock_guard<std::mutex> hold(state.lock);
  state.in_review = true;
  state.answered = false;
  state.given_up = false;
  state.log_open = false;
}

}  // namespace review_mode
