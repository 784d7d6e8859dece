/*
 * Prepares posix_spawn attributes so the child gets default signal dispositions and an empty
 * signal mask.
 */
#include "platform/os/spawn_attributes_linux.h"

#include <signal.h>

namespace jrn::platform {

void InitChildSpawnAttributes(posix_spawnattr_t* attr, short extra_flags) {
  posix_spawnattr_init(attr);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(attr, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(attr, &none);
  // Without these two flags, posix_spawn ignores the two signal sets stored above.
  posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | extra_flags);
}

}  // namespace jrn::platform
