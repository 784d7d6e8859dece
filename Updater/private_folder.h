// The updater's download folder: only this user may reach it, and nothing
// planted in it can redirect a write elsewhere.
#ifndef UPDATER_PRIVATE_FOLDER_H_
#define UPDATER_PRIVATE_FOLDER_H_

#include <string>

namespace jrn::updater {

// Makes |path| (absolute; parents as needed) a folder of mode 0700, or
// tightens an existing one (group and other bits removed). Refused, with
// |error| set to one plain sentence, when |path| is a symbolic link, not a
// folder or owned by another user. Links found directly inside are deleted,
// never followed.
bool PreparePrivateFolder(const std::string& path, std::string* error);

// The folder part of |path| ("/a/b/c" -> "/a/b"; "/a" -> "/").
std::string FolderOf(const std::string& path);

}  // namespace jrn::updater

#endif  // UPDATER_PRIVATE_FOLDER_H_
