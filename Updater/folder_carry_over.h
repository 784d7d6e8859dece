// What a new installation folder takes over from the one it replaces.
#ifndef JRN_UPDATER_FOLDER_CARRY_OVER_H_
#define JRN_UPDATER_FOLDER_CARRY_OVER_H_

#include <string>

namespace jrn::updater {

// Into |new_dir| from |old_dir|: Config/config.ini, Config/deployment.ini
// and Update.ini replace the archive's (they are the installation's own
// settings), and every file, folder or link of the old tree the new one
// does not hold (logs, Data/, pki/, ...) is added. Files are hard-linked
// (copied where linking fails), except the three settings files, which
// are copied so the old folder keeps its own. Links are recreated, never
// followed. False with |error| on the first failure.
bool CarryOver(const std::string& old_dir, const std::string& new_dir, std::string* error);

}  // namespace jrn::updater

#endif  // JRN_UPDATER_FOLDER_CARRY_OVER_H_
