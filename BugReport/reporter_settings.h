// What the crash reporter keeps per user between runs, in
// $XDG_STATE_HOME/DovuVuzi/crash/ (0700): the "always send" choice and a
// random id the collector groups one user's reports by. Files are written
// whole and never through a link; a damaged or missing file reads as "not
// chosen" / a new id.
#ifndef BUGREPORT_REPORTER_SETTINGS_H_
#define BUGREPORT_REPORTER_SETTINGS_H_

#include <string>

namespace jrn::bugreport::settings {

// The folder, with its final '/'; created 0700 when missing.
std::string Folder();
// Tests: the folder answered from now on (empty: the XDG one again).
void SetFolderForTesting(const std::string& folder);

bool AlwaysSend();
void SetAlwaysSend(bool always);

// 32 hex digits, made once per user.
std::string ClientId();

}  // namespace jrn::bugreport::settings

#endif  // BUGREPORT_REPORTER_SETTINGS_H_
