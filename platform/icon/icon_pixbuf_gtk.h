// The GdkPixbuf behind an icon (for the window kit and the tray).
#ifndef JRN_PLATFORM_ICON_ICON_PIXBUF_GTK_H_
#define JRN_PLATFORM_ICON_ICON_PIXBUF_GTK_H_

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/icon/icon_file.h"

namespace jrn::platform {

// Borrowed: valid while the icon lives (cached icons live for the process).
GdkPixbuf* IconPixbuf(HICON icon);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_ICON_ICON_PIXBUF_GTK_H_
