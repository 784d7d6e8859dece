// The user-folder installation's update, second half: the unpacked folder
// (folder_unpack.h) takes the installation's name in one atomic step, and
// the old one can be put back when the new version does not start.
//
// The step is renameat2(RENAME_EXCHANGE): the program folder's name never
// stops naming a complete installation. Where the file system refuses the
// exchange (EINVAL, ENOSYS), two renames are used instead: the program
// folder becomes "<program_dir>.old", then the new folder takes its name.
// A kill between the two leaves no program folder; the recovery rule is
// then: put "<program_dir>.old" back (the version that ran), or, without
// it, a complete "<program_dir>.new-*" / ".failed" folder.
#ifndef JRN_UPDATER_FOLDER_SWITCH_H_
#define JRN_UPDATER_FOLDER_SWITCH_H_

#include <string>

namespace jrn::updater {

// |new_dir| takes the name |program_dir|; the previous installation is
// then "<program_dir>.old" (|old_dir|), an earlier one of that name
// removed first.
bool SwitchIn(const std::string& program_dir, const std::string& new_dir, std::string* old_dir,
              std::string* error);

// The other way, for a new version that did not start: |old_dir| takes
// the name |program_dir| again and the version that failed is removed.
bool SwitchBack(const std::string& program_dir, const std::string& old_dir,
                std::string* error);

// Removes the previous installation once the new one has started.
void DropOld(const std::string& old_dir);

// Called by the updater at its start: when an earlier updater was killed
// between two renames, gives |program_dir| a complete installation again
// (the rule above). True when |program_dir| is complete afterwards;
// |detail| says what was done.
bool RecoverInterruptedSwitch(const std::string& program_dir, std::string* detail);

// Tests only: use the two renames as if the exchange were refused, and
// stop a switch after |steps| of its renames as if the updater were
// killed there (-1: never).
void ForceTwoStepSwitchForTesting(bool force);
void InterruptSwitchAfterForTesting(int steps);

}  // namespace jrn::updater

#endif  // JRN_UPDATER_FOLDER_SWITCH_H_
