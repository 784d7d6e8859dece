// Where the launcher writes what it keeps per user (logs, "Data/",
// "Tools/", dumps, config.ini write-backs). Beside the executable while this
// user may write there (the demo, a build tree, a per-user install); for an
// installed package, whose folder only root may change, the XDG folders.
// Any thread.
#ifndef JRN_BASE_USER_DATA_DIR_H_
#define JRN_BASE_USER_DATA_DIR_H_

#include <string>

namespace jrn::base {

// The product's folder name under the XDG base folders.
inline constexpr char kUserDataFolderName[] = "DovuVuzi";

// The one rule: |exe_dir| (with its final '/') when |exe_dir_writable|, else
// |state_home| + "/DovuVuzi/". Pure; the callers below feed it.
std::string ChooseUserDataDir(const std::string& exe_dir, bool exe_dir_writable,
                              const std::string& state_home);

// This user may create files in |dir| (access(W_OK); root always may).
bool IsFolderWritable(const std::string& dir);
// $XDG_STATE_HOME when absolute, else ~/.local/state. No trailing '/'.
std::string UserStateHome();

// ChooseUserDataDir for |exe_dir|; the XDG folder is created 0700 when
// chosen. Ends with '/'.
std::string UserDataDirFor(const std::string& exe_dir);
// The same for the running executable's folder, decided once per process
// (or for the folder the tests set). Any thread.
std::string UserDataDir();
// Tests: UserDataDir answers for |exe_dir| from now on (decided anew);
// empty goes back to the running executable's folder.
void SetUserDataExeDirForTesting(const std::string& exe_dir);
// The per-user configuration folder ($XDG_CONFIG_HOME/DovuVuzi/, with '/')
// when |exe_dir| is not writable; empty when settings stay beside it.
// Not created here.
std::string UserConfigDirFor(const std::string& exe_dir);

// Tests: answers IsFolderWritable instead of access() (nullptr restores it).
// Tests run as root, whom permission bits do not stop.
void SetFolderWritableProbeForTesting(bool (*probe)(const std::string& dir));

}  // namespace jrn::base

#endif  // JRN_BASE_USER_DATA_DIR_H_
