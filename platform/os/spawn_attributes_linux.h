// What every program started through posix_spawn begins with (layer-internal).
#ifndef JRN_PLATFORM_OS_SPAWN_ATTRIBUTES_LINUX_H_
#define JRN_PLATFORM_OS_SPAWN_ATTRIBUTES_LINUX_H_

#include <spawn.h>

namespace jrn::platform {

// Initialises |attr|: the child starts with default signal handling and no
// blocked signals, not the caller's; |extra_flags| are added
// (POSIX_SPAWN_SETSID ...). The caller destroys it.
void InitChildSpawnAttributes(posix_spawnattr_t* attr, short extra_flags = 0);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_SPAWN_ATTRIBUTES_LINUX_H_
