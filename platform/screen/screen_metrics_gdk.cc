/*
 * Fills ScreenMetrics from the primary GDK monitor, or from the first monitor when none is marked
 * primary.
 */
#include "platform/screen/screen_metrics.h"

#include <gdk/gdk.h>

namespace jrn::platform {
namespace {

GdkDisplay* DefaultDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (display) return display;
  // Opens the display named by the environment; failure means no display at all.
  if (!gdk_init_check(nullptr, nullptr)) return nullptr;
  return gdk_display_get_default();
}

}  // namespace

bool GetPrimaryScreenMetrics(ScreenMetrics* metrics) {
  *metrics = ScreenMetrics();
  GdkDisplay* display = DefaultDisplay();
  if (!display) return false;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return false;
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  GdkRectangle work{};
  gdk_monitor_get_workarea(monitor, &work);
  metrics->width = geometry.width;
  metrics->height = geometry.height;
  metrics->work_width = work.width;
  metrics->work_height = work.height;
  metrics->scale = gdk_monitor_get_scale_factor(monitor);
  // A scale below 1 is raised to 1, the struct's default.
  if (metrics->scale < 1) metrics->scale = 1;
  // The fields stay filled even for an empty geometry; false tells the caller not to use them.
  return geometry.width > 0 && geometry.height > 0;
}

}  // namespace jrn::platform
