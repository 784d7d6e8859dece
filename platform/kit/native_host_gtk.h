// For the engine layer only: the GTK container behind a native child area,
// so that a browser view can be packed into it. Window thread only.
#ifndef JRN_PLATFORM_KIT_NATIVE_HOST_GTK_H_
#define JRN_PLATFORM_KIT_NATIVE_HOST_GTK_H_

#include <gtk/gtk.h>

#include "platform/kit/types.h"

namespace jrn::kit {

// A GtkContainer holding at most one child (a GtkBin), or null when |area|
// is not a native child area. The child fills the area.
GtkWidget* GetNativeContainer(HWND area);

// Kit-internal: the GtkLayout that holds a top-level window's children.
GtkWidget* GetWindowCanvas(HWND window);
// Kit-internal: starts a caption drag or size-box resize for a button press
// at window-client point (x, y); false when the point is neither.
bool BeginFrameDrag(HWND window, int x, int y, int button, unsigned time);

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_NATIVE_HOST_GTK_H_
