/*
 * Reads window and pixel state from the X server named by DISPLAY, over one connection per
 * ScreenState, and drives the pointer through xdotool. Window lookups walk the window tree down
 * from the root, and titles, states and stacking come from window properties. The colour helpers
 * all go through Capture, which copies a screen area into 0xRRGGBB values in row-major order. The
 * constructor installs an error handler that ignores errors, so queries on a window that has
 * vanished return empty results instead of ending the test.
 */
#include "tests/e2e/screen_state.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {
namespace {

// Windows come and go while a test looks: a query of a gone window fails
// instead of ending the process (Xlib's default handler exits).
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// The 32-bit items of |property| on |window| (|type| AnyPropertyType for any).
std::vector<unsigned long> Items(Display* display, Window window, const char* property,
                                 Atom type = AnyPropertyType) {
  // Reads at most 4096 items. Xlib hands format-32 data back as an array of longs, so the cast is
  // to unsigned long whatever the platform's width. Any other format, or a failed read, gives an
  // empty vector.
  std::vector<unsigned long> items;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 4096, False,
                         type, &actual, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

// Text of a format-8 property as raw bytes, where count is the byte count; empty when the property
// is absent or has another format.
std::string Utf8Property(Display* display, Window window, const char* property) {
  std::string text;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 4096, False,
                         AnyPropertyType, &actual, &format, &count, &after, &data) == Success &&
      data && format == 8)
    text.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return text;
}

}  // namespace

// XSetErrorHandler is global to the process, so every Xlib connection in the test ignores errors
// from then on.
ScreenState::ScreenState() : display_(XOpenDisplay(nullptr)) { XSetErrorHandler(IgnoreError); }

ScreenState::~ScreenState() {
  if (display_) XCloseDisplay(display_);
}

std::string ScreenState::Title(XWindow window) const {
  std::string title = Utf8Property(display_, window, "_NET_WM_NAME");
  return title.empty() ? Utf8Property(display_, window, "WM_NAME") : title;
}

XWindow ScreenState::FindBelow(XWindow window, int depth, const std::string& title,
                               const std::string& window_class) const {
  // A window matches on either non-empty criterion; each Find caller passes one and leaves the
  // other empty.
  if (!title.empty() && Title(window) == title) return window;
  if (!window_class.empty()) {
    XClassHint hint = {};
    // XGetClassHint returns nonzero on success; both strings it fills are Xlib's to free, so they
    // are freed before the match is returned.
    if (XGetClassHint(display_, window, &hint)) {
      const bool match = hint.res_class && window_class == hint.res_class;
      if (hint.res_class) XFree(hint.res_class);
      if (hint.res_name) XFree(hint.res_name);
      if (match) return window;
    }
  }
  // Depth counts the levels still to search. From the root, 3 reaches a top-level client, a
  // frame's child, and a client inside a frame's inner parent.
  if (depth == 0) return 0;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return 0;
  XWindow found = 0;
  // Children come in XQueryTree's bottom-to-top stacking order and the search stops at the first
  // match, so the lowest matching window wins.
  for (unsigned i = 0; i < count && !found; ++i)
    found = FindBelow(children[i], depth - 1, title, window_class);
  if (children) XFree(children);
  return found;
}

XWindow ScreenState::FindByTitle(const std::string& title) const {
  // A client sits below the root, or inside a frame (and its inner parent).
  return FindBelow(DefaultRootWindow(display_), 3, title, "");
}

XWindow ScreenState::FindByClass(const std::string& window_class) const {
  return FindBelow(DefaultRootWindow(display_), 3, "", window_class);
}

// IsViewable needs the window and every ancestor mapped, so a mapped client inside an unmapped
// frame reads as not viewable.
bool ScreenState::Viewable(XWindow window) const {
  XWindowAttributes attributes;
  return window && XGetWindowAttributes(display_, window, &attributes) &&
         attributes.map_state == IsViewable;
}

long ScreenState::WmState(XWindow window) const {
  const auto items = Items(display_, window, "WM_STATE");
  // WM_STATE's first item is the ICCCM state (1 normal, 3 iconic, 0 withdrawn); -1 when the window
  // carries no WM_STATE.
  return items.empty() ? -1 : static_cast<long>(items[0]);
}

XWindow ScreenState::ActiveWindow() const {
  const auto items = Items(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  return items.empty() ? 0 : items[0];
}

XWindow ScreenState::TopmostClient() const {
  const auto items =
      Items(display_, DefaultRootWindow(display_), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  // The EWMH stacking list runs bottom to top, so its last entry is the topmost managed client; 0
  // when no manager keeps the list.
  return items.empty() ? 0 : items.back();
}

ScreenRect ScreenState::Rect(XWindow window) const {
  ScreenRect rect;
  XWindowAttributes attributes;
  Window child;
  // The origin is translated to root coordinates because the attributes give x and y relative to
  // the parent, which under a window manager is the frame.
  if (!window || !XGetWindowAttributes(display_, window, &attributes) ||
      !XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &rect.x,
                             &rect.y, &child))
    return ScreenRect{};
  rect.width = attributes.width;
  rect.height = attributes.height;
  return rect;
}

uint32_t ScreenState::Pixel(int x, int y) const {
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
  // 0xFF000000 can never equal a masked 24-bit pixel, and ColourNear compares the top byte, so a
  // failed read never matches an expected colour.
  if (!image) return 0xFF000000u;
  // The test servers are 24-bit TrueColor: the pixel is 0xRRGGBB.
  const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
  XDestroyImage(image);
  return pixel;
}

std::vector<uint32_t> ScreenState::Capture(const ScreenRect& area) const {
  std::vector<uint32_t> pixels;
  if (area.width <= 0 || area.height <= 0) return pixels;
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), area.x, area.y, area.width,
                            area.height, AllPlanes, ZPixmap);
  if (!image) return pixels;
  pixels.reserve(static_cast<size_t>(area.width) * area.height);
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x)
      pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
  XDestroyImage(image);
  return pixels;
}

int ScreenState::CountColour(const ScreenRect& area, uint32_t colour, int tolerance) const {
  int count = 0;
  // Each pixel near the colour adds one, since the bool converts to 0 or 1.
  for (uint32_t pixel : Capture(area)) count += ColourNear(pixel, colour, tolerance);
  return count;
}

ScreenRect ScreenState::ColourBounds(const ScreenRect& area, uint32_t colour,
                                     int tolerance) const {
  const std::vector<uint32_t> pixels = Capture(area);
  // Starts with an inverted box, so right stays -1 when no pixel matched. Example: matches at x 3
  // to 5 in row 2 of an area at (100, 50) give {103, 52, 3, 1}.
  int left = area.width, top = area.height, right = -1, bottom = -1;
  for (int y = 0; y < area.height && !pixels.empty(); ++y) {
    for (int x = 0; x < area.width; ++x) {
      if (!ColourNear(pixels[static_cast<size_t>(y) * area.width + x], colour, tolerance)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return ScreenRect{};
  return ScreenRect{area.x + left, area.y + top, right - left + 1, bottom - top + 1};
}

std::vector<ScreenRect> ScreenState::ColourRuns(const ScreenRect& area, uint32_t colour,
                                                int min_length) const {
  std::vector<ScreenRect> runs;
  const std::vector<uint32_t> pixels = Capture(area);
  if (pixels.empty()) return runs;
  for (int y = 0; y < area.height; ++y) {
    int start = -1;
    // x runs one past the last column so that a run touching the right edge is closed too.
    // Matching here is exact, with no tolerance. Example: with min_length 3, hits at x 2, 3, 4 and
    // 7, 8 in one row give a single run at area.x + 2 of width 3, and each run is one row high.
    for (int x = 0; x <= area.width; ++x) {
      const bool hit = x < area.width && pixels[static_cast<size_t>(y) * area.width + x] == colour;
      if (hit && start < 0) start = x;
      if (!hit && start >= 0) {
        if (x - start >= min_length) runs.push_back(ScreenRect{area.x + start, area.y + y, x - start, 1});
        start = -1;
      }
    }
  }
  return runs;
}

XWindow ScreenState::ShowPlainWindow(const ScreenRect& area, uint32_t colour,
                                     const std::string& title) {
  const Window window =
      XCreateSimpleWindow(display_, DefaultRootWindow(display_), area.x, area.y, area.width,
                          area.height, 0, 0, colour);
  XSizeHints hints = {};
  // User-specified position and size ask the window manager to keep the given place and size
  // instead of applying its own placement policy.
  hints.flags = USPosition | USSize;
  hints.x = area.x;
  hints.y = area.y;
  hints.width = area.width;
  hints.height = area.height;
  XSetWMNormalHints(display_, window, &hints);
  XStoreName(display_, window, title.c_str());
  XMapWindow(display_, window);
  // Flush sends the requests without waiting for the map, so the window may not be viewable yet on
  // return.
  XFlush(display_);
  return window;
}

bool XDoTool(const std::string& arguments) {
  // system returns the shell's status, which is 0 only when xdotool exited with 0; xdotool's
  // output is discarded.
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// Each step runs only if the previous one succeeded; button uses X numbering, with 1 as the left
// button.
bool ClickAt(int x, int y, int button) {
  // Away first: a synced move to where the pointer already is never ends.
  return XDoTool(std::string("mousemove ") + (x == 0 && y == 0 ? "1 1" : "0 0")) &&
         XDoTool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y)) &&
         XDoTool("click " + std::to_string(button));
}

bool ColourNear(uint32_t colour, uint32_t expected, int tolerance) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((colour >> shift) & 0xFF);
    const int b = static_cast<int>((expected >> shift) & 0xFF);
    if (a - b > tolerance || b - a > tolerance) return false;
  }
  // Only red, green and blue are compared within the tolerance; the top byte must match exactly,
  // which keeps Pixel's failure value apart from every real pixel.
  return (colour & 0xFF000000u) == (expected & 0xFF000000u);
}

}  // namespace e2e
