/*
 * Implements the window operations on GTK. Each function that takes a handle looks up its
 * NativeWindow and forwards to it, so the window class does the work, and returns false, null or
 * an empty result when the lookup fails. Cursor position, monitor work area and screen metrics
 * query the default GDK display directly.
 */
#include "platform/kit/window_ops.h"

#include <gtk/gtk.h>

#include "platform/kit/native_window.h"

namespace jrn::kit {

bool IsWindow(HWND hwnd) { return IsLiveWindow(hwnd); }

bool ShowWindow(HWND hwnd, int command) {
  NativeWindow* w = LookupWindow(hwnd);
  if (!w) return false;
  // Read before Show changes it, so the return value reports whether the window was visible before
  // the call, as Win32 ShowWindow does.
  bool was_visible = w->IsVisible();
  w->Show(command);
  return was_visible;
}

bool IsWindowVisible(HWND hwnd) {
  NativeWindow* w = LookupWindow(hwnd);
  return w && w->IsVisible();
}

bool IsIconic(HWND hwnd) {
  NativeWindow* w = LookupWindow(hwnd);
  return w && w->IsIconic();
}

bool IsZoomed(HWND hwnd) {
  NativeWindow* w = LookupWindow(hwnd);
  return w && w->IsZoomed();
}

bool GetWindowRect(HWND hwnd, RECT* rect) {
  NativeWindow* w = LookupWindow(hwnd);
  if (!w) return false;
  *rect = w->GetWindowRect();
  return true;
}

bool GetClientRect(HWND hwnd, RECT* rect) {
  NativeWindow* w = LookupWindow(hwnd);
  if (!w) return false;
  RECT r = w->GetWindowRect();
  *rect = RECT{0, 0, r.width(), r.height()};
  return true;
}

bool SetWindowPos(HWND hwnd, int x, int y, int cx, int cy, UINT flags) {
  NativeWindow* w = LookupWindow(hwnd);
  if (!w) return false;
  w->SetPos(x, y, cx, cy, flags);
  return true;
}

bool MoveWindow(HWND hwnd, int x, int y, int cx, int cy) {
  // Passes flags that keep the z-order and leave activation unchanged.
  return SetWindowPos(hwnd, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool DestroyWindow(HWND hwnd) {
  NativeWindow* w = LookupWindow(hwnd);
  if (!w) return false;
  w->Destroy();
  return true;
}

bool SetForegroundWindow(HWND hwnd) {
  NativeWindow* w = LookupWindow(hwnd);
  if (!w) return false;
  w->Activate();
  return true;
}

bool BringWindowToTop(HWND hwnd) {
  NativeWindow* w = LookupWindow(hwnd);
  if (!w) return false;
  w->Raise();
  return true;
}

bool RedrawWindow(HWND hwnd) {
  NativeWindow* w = LookupWindow(hwnd);
  if (!w) return false;
  w->Redraw();
  return true;
}

HWND GetParent(HWND hwnd) {
  NativeWindow* w = LookupWindow(hwnd);
  return w ? w->GetParent() : nullptr;
}

bool GetCursorPos(POINT* point) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer) return false;
  // |point| is written without a null check, so callers must pass a valid pointer.
  gdk_device_get_position(pointer, nullptr, &point->x, &point->y);
  return true;
}

RECT GetMonitorWorkArea(HWND hwnd) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return RECT{};
  GdkMonitor* monitor = nullptr;
  RECT wr;
  // The monitor is picked at the centre of the window rectangle, so (0, 0, 800, 600) asks for the
  // monitor at (400, 300); a null or dead handle skips this step.
  if (hwnd && GetWindowRect(hwnd, &wr))
    monitor = gdk_display_get_monitor_at_point(display, wr.left + wr.width() / 2,
                                               wr.top + wr.height() / 2);
  // The primary monitor is tried first, then the first monitor, because GDK may report no primary.
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return RECT{};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  // Converts GDK's position and size to edges, so (0, 27, 1920, 1053) becomes (0, 27, 1920, 1080).
  return RECT{area.x, area.y, area.x + area.width, area.y + area.height};
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      GdkDisplay* display = gdk_display_get_default();
      // Uses the same fallback as the work area: the primary monitor, then monitor 0, then 0 when
      // there is no display or no monitor.
      GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
      if (!m && display) m = gdk_display_get_monitor(display, 0);
      if (!m) return 0;
      GdkRectangle g;
      gdk_monitor_get_geometry(m, &g);
      return index == SM_CXSCREEN ? g.width : g.height;
    }
    case SM_CXICON:
    case SM_CYICON:
      return 32;  // at 96 dpi; the desktop scales the pixbuf it shows
    default:
      // Any other index gives 0.
      return 0;
  }
}

}  // namespace jrn::kit
