// A stand-in for the user's default browser: XDG folders of our own whose
// mimeapps.list names a .desktop entry for http and https whose Exec is a
// small recorder, so GIO's real default-handler route runs and every launch
// leaves a line behind. Installed before main (GIO reads the folders once).
#ifndef TESTS_UI_CUSTOM_SERVICE_SUPPORT_H_
#define TESTS_UI_CUSTOM_SERVICE_SUPPORT_H_

#include <functional>
#include <string>
#include <vector>

namespace jrn::ui_test {

// The arguments each launch got, one entry per launch (arguments joined by
// a space when there were several).
std::vector<std::string> RecordedLaunches();
// Empties the record.
void ClearRecordedLaunches();
// The file a launch with the hostile arguments would create if a shell ran.
std::string ShellMarkerPath();

}  // namespace jrn::ui_test

#endif  // TESTS_UI_CUSTOM_SERVICE_SUPPORT_H_
