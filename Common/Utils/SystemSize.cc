// Screen size in physical pixels.
#include "Common/Utils/Utils.h"
#include "base/logging.h"
#include "platform/screen/screen_metrics.h"

// Reads the primary screen's metrics again on every call and multiplies the logical sizes by the
// scale factor to get physical pixels. Screen size uses the whole monitor, full-screen size uses
// the work area, and IsLargeScreen is built on the work area.
float CSystemSize::GetScaleFactor() {
  jrn::platform::ScreenMetrics metrics;
  jrn::platform::GetPrimaryScreenMetrics(&metrics);
  return static_cast<float>(metrics.scale);
}

bool CSystemSize::GetScreenSize(int& width, int& height) {
  jrn::platform::ScreenMetrics metrics;
  jrn::platform::GetPrimaryScreenMetrics(&metrics);
  // The product is truncated toward zero. For example, 1280 x 720 at scale 1.5 gives 1920 x 1080.
  width = static_cast<int>(metrics.width * static_cast<float>(metrics.scale));
  height = static_cast<int>(metrics.height * static_cast<float>(metrics.scale));
  LOG(INFO) << "CSystemSize::GetScreenSize width: " << width << ", height: " << height;
  return width > 0 && height > 0;
}

bool CSystemSize::GetFullScreenSize(int& width, int& height) {
  jrn::platform::ScreenMetrics metrics;
  jrn::platform::GetPrimaryScreenMetrics(&metrics);
  width = static_cast<int>(metrics.work_width * static_cast<float>(metrics.scale));
  height = static_cast<int>(metrics.work_height * static_cast<float>(metrics.scale));
  return width > 0 && height > 0;
}

bool CSystemSize::IsLargeScreen() {
  int width = 0;
  int height = 0;
  GetFullScreenSize(width, height);
  // Both sides must be strictly above 1920 x 1080. A failed read leaves 0 x 0, which does not
  // count as large.
  return height > 1080 && width > 1920;
}
