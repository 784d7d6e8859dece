// Geometry of the primary monitor through GDK. GDK is single-threaded:
// call from the window thread (or before the GTK loop runs). Opens the
// default display on first use when no toolkit has done so.
#ifndef JRN_PLATFORM_SCREEN_SCREEN_METRICS_H_
#define JRN_PLATFORM_SCREEN_SCREEN_METRICS_H_

namespace jrn::platform {

struct ScreenMetrics {
  int width = 0;    // monitor geometry in application pixels
  int height = 0;
  int work_width = 0;   // work area (without panels) in application pixels
  int work_height = 0;
  int scale = 1;    // device pixels per application pixel
};

// False (and zeros) without a display or monitor.
bool GetPrimaryScreenMetrics(ScreenMetrics* metrics);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_SCREEN_SCREEN_METRICS_H_
