// Website data (cookies, local storage, IndexedDB and the rest) moves from
// the folder an earlier version shared with the cache to its own folder.
// Crash-safe: it is copied into "<to>.moving", which becomes |to| by one
// rename; only then is the old copy removed. A crash before the rename
// leaves the old data as it was (the copy is made again at the next
// start); a crash after it leaves a marker in |to| that finishes the
// removal at the next start.
#ifndef JRN_PLATFORM_ENGINE_WEBKIT_WEBSITE_DATA_MOVE_H_
#define JRN_PLATFORM_ENGINE_WEBKIT_WEBSITE_DATA_MOVE_H_

#include <string>

namespace jrn::engine {

// What stays in the cache folder (the disk cache, the HSTS list).
bool IsCacheEntry(const std::string& name);

// Moves |from|'s website data to |to| unless |to| exists already (then
// only an unfinished removal is finished). Links and special files are not
// followed or copied; the copies are 0600 in 0700 folders. False when the
// data could not be copied: it then stays where it was (and the caller
// uses |from| for this run; the move is tried again at the next start).
bool MoveWebsiteData(const std::string& from, const std::string& to);

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_WEBKIT_WEBSITE_DATA_MOVE_H_
