// Folders and files only their owner may reach: the browser's data and
// cache, crash dumps, logs. New ones are made 0700 / 0600; existing ones
// lose their group and other bits, but only when they are ours (owned by
// this user) and never through a symbolic link, so another user's file
// cannot be changed by planting a link.
#ifndef JRN_PLATFORM_OS_PRIVATE_FILES_H_
#define JRN_PLATFORM_OS_PRIVATE_FILES_H_

#include <string>

namespace jrn::platform {

// mkdir -p: folders it makes are 0700; |path| itself, when it exists
// already, is tightened (its parents are left as they are). True when
// |path| is a folder afterwards.
bool MakePrivateDirectories(const std::string& path);

// Tightens |path| and, when it had group or other bits, everything below
// it (a folder left open by an earlier version). Links are never followed.
void TightenPrivateTree(const std::string& path);

// open(2) of |path| with |flags| (O_CLOEXEC added); a file it creates is
// 0600 and an existing one is tightened. A link is opened as before but
// not tightened. -1 with errno set on failure.
int OpenPrivateFile(const std::string& path, int flags);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_PRIVATE_FILES_H_
