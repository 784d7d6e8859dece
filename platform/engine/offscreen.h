// Browsers that paint into memory buffers instead of a widget of their own:
// the owner shows the buffers and feeds input back. Engine UI thread only.
#ifndef JRN_PLATFORM_ENGINE_OFFSCREEN_H_
#define JRN_PLATFORM_ENGINE_OFFSCREEN_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/browser.h"
#include "platform/engine/client.h"
#include "platform/engine/request_context_handler.h"
#include "platform/engine/runtime.h"

namespace jrn::engine {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool IsEmpty() const { return width <= 0 || height <= 0; }
  bool Contains(int px, int py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum PaintElementType { PET_VIEW = 0, PET_POPUP };

// Modifier bits of input events (the embedded browser's values).
enum EventFlags : uint32_t {
  EVENTFLAG_NONE = 0,
  EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
  EVENTFLAG_SHIFT_DOWN = 1 << 1,
  EVENTFLAG_CONTROL_DOWN = 1 << 2,
  EVENTFLAG_ALT_DOWN = 1 << 3,
  EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
  EVENTFLAG_MIDDLE_MOUSE_BUTTON = 1 << 5,
  EVENTFLAG_RIGHT_MOUSE_BUTTON = 1 << 6,
};

enum MouseButtonType { MBT_LEFT = 0, MBT_MIDDLE, MBT_RIGHT };

struct MouseEvent {
  int x = 0;  // view (logical) pixels
  int y = 0;
  uint32_t modifiers = 0;
};

struct OffscreenKeyEvent {
  enum Type { RAWKEYDOWN, KEYDOWN, KEYUP, CHAR };
  Type type = RAWKEYDOWN;
  uint32_t modifiers = 0;
  int windows_key_code = 0;
  // The toolkit's key value and hardware code of the key (0 when not from
  // a real key: the Windows code is then translated).
  uint32_t native_key_code = 0;
  uint32_t native_scan_code = 0;
  uint32_t character = 0;  // Unicode, for CHAR
  bool is_system_key = false;
};

// What the engine asks of, and tells, the owner of an off-screen browser.
class RenderHandler {
 public:
  virtual ~RenderHandler() = default;
  // The view's size in logical pixels; false: the engine keeps 1 x 1.
  virtual bool GetViewRect(Rect& rect) = 0;
  virtual void OnPopupShow(bool show) {}
  // Where the popup (an open drop-down list) sits inside the view.
  virtual void OnPopupSize(const Rect& rect) {}
  // |buffer| is width * height premultiplied BGRA pixels (4-byte rows, no
  // padding), valid only during the call; |dirty| lies inside it.
  virtual void OnPaint(PaintElementType type, const std::vector<Rect>& dirty, const void* buffer,
                       int width, int height) = 0;
  // A cursor name of the toolkit ("default", "pointer", "text", ...).
  virtual void OnCursorChange(const std::string& cursor) {}
};

// Input and view operations of an off-screen browser's host.
class OffscreenHost {
 public:
  virtual ~OffscreenHost() = default;
  // The view's rectangle changed: GetViewRect is asked again.
  virtual void WasResized() = 0;
  virtual void WasHidden(bool hidden) = 0;
  // Paints |type| again in full (OnPaint follows, maybe later).
  virtual void Invalidate(PaintElementType type) = 0;
  virtual void SendMouseMoveEvent(const MouseEvent& event, bool mouse_leave) = 0;
  virtual void SendMouseClickEvent(const MouseEvent& event, MouseButtonType type, bool mouse_up,
                                   int click_count) = 0;
  virtual void SendMouseWheelEvent(const MouseEvent& event, int delta_x, int delta_y) = 0;
  virtual void SendKeyEvent(const OffscreenKeyEvent& event) = 0;
  virtual void SendFocusEvent(bool focus) = 0;
  virtual void SendCaptureLostEvent() = 0;
  // Input-method composition: |text| replaces the composition; Commit
  // inserts text and ends it.
  virtual void ImeSetComposition(const std::string& text) = 0;
  virtual void ImeCommitText(const std::string& text) = 0;
  virtual void ImeCancelComposition() = 0;
};

// Like CreateBrowser, but the browser paints through |handler| (kept until
// the browser closes). False when the engine is not initialised.
bool CreateOffscreenBrowser(std::shared_ptr<Client> client, std::shared_ptr<RenderHandler> handler,
                            const std::string& url, const BrowserSettings& settings,
                            std::shared_ptr<RequestContextHandler> request_context_handler);

// The off-screen host of |browser|; null for a windowed or closed browser.
OffscreenHost* GetOffscreenHost(const BrowserPtr& browser);

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_OFFSCREEN_H_
