// An OpenGL surface filling a native child area (a placeholder's), with its
// input in the Windows terms the library's rules speak. The context is a
// core profile: drawing needs shaders. Window thread only.
#ifndef JRN_PLATFORM_KIT_GL_AREA_H_
#define JRN_PLATFORM_KIT_GL_AREA_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/types.h"

namespace jrn::kit {

// One input event of the surface; coordinates are the surface's pixels.
struct GlInput {
  enum Type {
    kMouseMove,
    kMouseLeave,
    kButtonDown,
    kButtonUp,
    kWheel,
    kKeyDown,
    kKeyUp,
    kFocusIn,
    kFocusOut,
    kCaptureLost,
    kImeCommit,  // |text| was composed by the input method
  };
  enum Button { kLeft = 0, kMiddle, kRight };
  Type type = kMouseMove;
  int x = 0;
  int y = 0;
  Button button = kLeft;
  // Windows wheel units (120 a notch), positive away from the user.
  int wheel_dx = 0;
  int wheel_dy = 0;
  uint32_t time_ms = 0;
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool caps_lock = false;
  bool left_down = false;
  bool middle_down = false;
  bool right_down = false;
  int windows_key_code = 0;
  uint32_t native_key_code = 0;  // the toolkit's key value
  uint32_t scan_code = 0;        // the hardware key code
  std::string text;
};

class GlArea {
 public:
  class Delegate {
   public:
    // The context is current in each of these.
    virtual void OnGlRealize() = 0;
    virtual void OnGlRender(int width, int height) = 0;
    virtual void OnGlUnrealize() = 0;
    // Outside the context.
    virtual void OnGlResize(int width, int height) = 0;
    virtual void OnGlInput(const GlInput& input) = 0;
    virtual ~Delegate() = default;
  };

  // The system's double-click rules.
  struct DoubleClick {
    int time_ms = 400;
    int distance = 5;
  };
  static DoubleClick DoubleClickRules();

  // True when an OpenGL context can be made for windows of this display.
  static bool CanCreateContext();

  // Loads an image file as premultiplied BGRA rows (width * 4 bytes each);
  // false when it cannot be read.
  static bool LoadImagePixels(const std::string& path, int* width, int* height,
                              std::vector<uint8_t>* pixels);

  // Runs |task| on the window thread after |delay_ms|. Any thread.
  static void PostDelayedTask(int delay_ms, std::function<void()> task);

  // Fills |area| (a native child area); null when |area| is not one.
  // |delegate| must outlive the object.
  static std::unique_ptr<GlArea> Create(HWND area, Delegate* delegate);

  virtual ~GlArea() = default;
  // Makes the context current; false when there is none (not realized, or
  // lost). Pair with nothing: the context stays current on this thread.
  virtual bool MakeCurrent() = 0;
  // Asks for OnGlRender at the next frame.
  virtual void QueueRender() = 0;
  // Draws now (OnGlRender inside), for callers that must see the frame.
  virtual void RenderNow() = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual void GrabFocus() = 0;
  virtual bool HasFocus() const = 0;
  // Pointer capture while a button is down.
  virtual void SetCapture(bool capture) = 0;
  // A cursor name of the toolkit ("default", "pointer", "text").
  virtual void SetCursor(const std::string& name) = 0;
  // Where the input method shows its window (surface pixels).
  virtual void SetImeCursor(int x, int y) = 0;
  // The current pointer position in surface pixels.
  virtual void GetPointer(int* x, int* y) const = 0;
  // The surface's size in device pixels and its scale factor.
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual int ScaleFactor() const = 0;
  // The last context error, "" when none.
  virtual std::string Error() const = 0;
  // Opaque toolkit handle of the surface (for tests and screenshots).
  virtual void* NativeWidget() const = 0;
};

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_GL_AREA_H_
