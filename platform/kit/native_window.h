// Kit-internal: what every handle-carrying window (top-level windows, menu
// windows, placeholder areas) offers to the message model and window ops.
// Window thread only, except IsLiveWindow.
#ifndef JRN_PLATFORM_KIT_NATIVE_WINDOW_H_
#define JRN_PLATFORM_KIT_NATIVE_WINDOW_H_

#include "platform/kit/types.h"

namespace jrn::kit {

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual LRESULT WndProc(UINT message, WPARAM wparam, LPARAM lparam) = 0;
  virtual void Show(int command) = 0;
  virtual bool IsVisible() const = 0;
  virtual bool IsIconic() const { return false; }
  virtual bool IsZoomed() const { return false; }
  // Screen coordinates for top-level windows, parent-client for children.
  virtual RECT GetWindowRect() const = 0;
  virtual void SetPos(int x, int y, int cx, int cy, UINT flags) = 0;
  virtual void Destroy() = 0;
  virtual void Activate() {}
  virtual void Raise() {}
  virtual void Redraw() = 0;
  virtual HWND GetParent() const { return nullptr; }
};

// Handles count up from 1 and are never reused.
HWND RegisterWindow(NativeWindow* window);
void UnregisterWindow(HWND hwnd);
NativeWindow* LookupWindow(HWND hwnd);
bool IsLiveWindow(HWND hwnd);  // any thread

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_NATIVE_WINDOW_H_
