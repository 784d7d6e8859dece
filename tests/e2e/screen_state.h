// What the X server shows a user: top-level windows by title or class,
// whether they are mapped, minimised, active or on top, their place and
// the colours on screen. Real input goes through xdotool (XTEST), as a
// user's would. For the e2e tests.
#ifndef TESTS_E2E_SCREEN_STATE_H_
#define TESTS_E2E_SCREEN_STATE_H_

#include <cstdint>
#include <string>
#include <vector>

// Xlib's own types, without its macros in every includer.
struct _XDisplay;

namespace e2e {

using XWindow = unsigned long;

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// A connection to the display named by DISPLAY; closed with the object.
class ScreenState {
 public:
  ScreenState();
  ~ScreenState();
  ScreenState(const ScreenState&) = delete;
  ScreenState& operator=(const ScreenState&) = delete;

  bool connected() const { return display_ != nullptr; }
  _XDisplay* display() const { return display_; }

  // The first client window titled |title| (_NET_WM_NAME, else WM_NAME),
  // below the root or inside a window manager's frame; 0 when none.
  XWindow FindByTitle(const std::string& title) const;
  // The first client window of WM_CLASS |window_class|; 0 when none.
  XWindow FindByClass(const std::string& window_class) const;
  std::string Title(XWindow window) const;

  bool Viewable(XWindow window) const;
  // WM_STATE as the window manager keeps it: 1 normal, 3 minimised,
  // 0 withdrawn; -1 without the property.
  long WmState(XWindow window) const;
  // _NET_ACTIVE_WINDOW; 0 when none.
  XWindow ActiveWindow() const;
  // The last client of _NET_CLIENT_LIST_STACKING; 0 when none.
  XWindow TopmostClient() const;
  // The window's area in root coordinates (zero size when it is gone).
  ScreenRect Rect(XWindow window) const;
  // 0xRRGGBB of the screen at (x, y); 0xFF000000 when it cannot be read.
  uint32_t Pixel(int x, int y) const;
  // The area's pixels row by row as 0xRRGGBB (empty when unreadable).
  std::vector<uint32_t> Capture(const ScreenRect& area) const;
  // How many pixels of the area (root coordinates) are |colour|, give or
  // take |tolerance| in each channel.
  int CountColour(const ScreenRect& area, uint32_t colour, int tolerance = 0) const;
  // The smallest rectangle holding every pixel of the area that is |colour|
  // give or take |tolerance| (zero size when none is).
  ScreenRect ColourBounds(const ScreenRect& area, uint32_t colour, int tolerance) const;
  // The horizontal runs of |colour| at least |min_length| pixels long in
  // the area (an underline, a border), top to bottom, left to right; each
  // one pixel high.
  std::vector<ScreenRect> ColourRuns(const ScreenRect& area, uint32_t colour,
                                     int min_length) const;
  // Another program's window: a plain |colour| top-level titled |title|
  // at |area| (asked for by the user, so a window manager keeps the
  // place), shown until this connection closes.
  XWindow ShowPlainWindow(const ScreenRect& area, uint32_t colour, const std::string& title);

 private:
  XWindow FindBelow(XWindow window, int depth, const std::string& title,
                    const std::string& window_class) const;
  _XDisplay* display_ = nullptr;
};

// Runs "xdotool <arguments>" on DISPLAY; true when it succeeded.
bool XDoTool(const std::string& arguments);
// Moves the pointer (synced) and clicks |button| there.
bool ClickAt(int x, int y, int button = 1);

// Whether two colours differ by at most |tolerance| in every channel.
bool ColourNear(uint32_t colour, uint32_t expected, int tolerance);

}  // namespace e2e

#endif  // TESTS_E2E_SCREEN_STATE_H_
