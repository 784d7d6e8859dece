// The launcher's side of the hand-over to the updater: what a start must
// know before its engine starts, and the order in which the launcher gets
// out of the updater's way. Window thread.
#ifndef LAUNCHER_UPDATE_HANDOVER_H_
#define LAUNCHER_UPDATE_HANDOVER_H_

#include <string>

// How long the hand-over waits for the engine's web and network processes
// to end before it ends them itself.
constexpr int kEngineExitWaitMs = 5000;

// Why this start waits for the update answer before its engine starts (the
// last start never reached its window, or an update found during an
// earlier session waits for this one); empty when it need not. A waiting
// update this version already has is forgotten.
std::string ReasonToAwaitUpdateFirst();

// After jrn::easy_cef::Shutdown(): waits, at most kEngineExitWaitMs, for
// the engine's processes (this process's children) to end, then ends those
// left; gives up the single-instance claim; clears the start record; starts
// the updater. True when the updater runs. The caller then exits.
bool HandOverToUpdater();

#endif  // LAUNCHER_UPDATE_HANDOVER_H_
