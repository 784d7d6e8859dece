// Operations on windows by handle, as their Win32 namesakes. Window thread
// only; a handle that is not a live window makes them do nothing and
// return false / an empty rectangle.
#ifndef JRN_PLATFORM_KIT_WINDOW_OPS_H_
#define JRN_PLATFORM_KIT_WINDOW_OPS_H_

#include "platform/kit/types.h"

namespace jrn::kit {

bool IsWindow(HWND hwnd);  // any thread
bool ShowWindow(HWND hwnd, int command);
bool IsWindowVisible(HWND hwnd);
bool IsIconic(HWND hwnd);
bool IsZoomed(HWND hwnd);
bool GetWindowRect(HWND hwnd, RECT* rect);
// (0, 0, width, height) of the window's drawing area.
bool GetClientRect(HWND hwnd, RECT* rect);
bool SetWindowPos(HWND hwnd, int x, int y, int cx, int cy, UINT flags);
bool MoveWindow(HWND hwnd, int x, int y, int cx, int cy);
// Sends WM_DESTROY, takes the window off screen, then WM_NCDESTROY.
bool DestroyWindow(HWND hwnd);
bool SetForegroundWindow(HWND hwnd);
bool BringWindowToTop(HWND hwnd);
// Invalidates the whole window and repaints it now.
bool RedrawWindow(HWND hwnd);
HWND GetParent(HWND hwnd);

bool GetCursorPos(POINT* point);
int GetSystemMetrics(int index);
// The work area of the monitor that holds most of |hwnd| (the primary
// monitor for a null handle).
RECT GetMonitorWorkArea(HWND hwnd);

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_WINDOW_OPS_H_
