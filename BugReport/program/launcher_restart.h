// Starting the launcher again after its crash, when the user left
// "Restart" checked.
#ifndef BUGREPORT_PROGRAM_LAUNCHER_RESTART_H_
#define BUGREPORT_PROGRAM_LAUNCHER_RESTART_H_

#include <string>

namespace jrn::bugreport {

// |program_dir|/|executable| in its folder, in a session of its own (it
// outlives the reporter), without a shell. False when it could not start.
bool RestartLauncher(const std::string& program_dir, const std::string& executable);

}  // namespace jrn::bugreport

#endif  // BUGREPORT_PROGRAM_LAUNCHER_RESTART_H_
