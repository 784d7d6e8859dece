#include "platform/kit/x11_window_id.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/kit/native_host_gtk.h"

namespace jrn::kit {

uint64_t X11WindowId(HWND window) {
  GtkWidget* canvas = GetWindowCanvas(window);
  if (!canvas) return 0;
  GtkWidget* top = gtk_widget_get_toplevel(canvas);
  // Asked before the first show, the id must already be the one it keeps.
  if (!gtk_widget_get_realized(top)) gtk_widget_realize(top);
  GdkWindow* native = gtk_widget_get_window(top);
  if (!native || !GDK_IS_X11_WINDOW(native)) return 0;
  return static_cast<uint64_t>(gdk_x11_window_get_xid(native));
}

}  // namespace jrn::kit
