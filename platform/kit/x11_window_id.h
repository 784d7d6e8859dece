// The X11 window id behind a kit top-level window, for code outside the
// process (a plug-in, a window manager's tools) that names windows by it.
#ifndef JRN_PLATFORM_KIT_X11_WINDOW_ID_H_
#define JRN_PLATFORM_KIT_X11_WINDOW_ID_H_

#include <cstdint>

#include "platform/kit/types.h"

namespace jrn::kit {

// The XID of |window|'s top-level X window; 0 when it has none yet (not
// realised) or the display is not X11. Window thread only.
uint64_t X11WindowId(HWND window);

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_X11_WINDOW_ID_H_
