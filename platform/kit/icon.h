// The executable's built-in icons (resource type "ICON"). Window thread.
#ifndef JRN_PLATFORM_KIT_ICON_H_
#define JRN_PLATFORM_KIT_ICON_H_

#include "platform/kit/types.h"

namespace jrn::kit {

// Icon resource |id| scaled to cx x cy, like LoadImageW(IMAGE_ICON); the
// caller owns it (platform::DestroyIconImage). Null when absent or not an
// image.
HICON LoadIconResource(int id, int cx, int cy);

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_ICON_H_
