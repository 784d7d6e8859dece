// The notification-area icon, shaped like Shell_NotifyIconW. The icon is
// published as a StatusNotifierItem on the session bus when a watcher owns
// org.kde.StatusNotifierWatcher, else as an XEmbed tray icon; the route is
// chosen at NIM_ADD. A click posts uCallbackMessage to hWnd with lParam
// WM_LBUTTONUP or WM_RBUTTONUP and wParam the click point in screen
// coordinates (x in the low 16 bits, y in the next 16, each signed).
#ifndef JRN_PLATFORM_TRAY_NOTIFY_ICON_H_
#define JRN_PLATFORM_TRAY_NOTIFY_ICON_H_

#include <cstdint>

#include "platform/kit/types.h"

namespace jrn::tray {

constexpr uint32_t NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2;
constexpr uint32_t NIF_MESSAGE = 0x1, NIF_ICON = 0x2, NIF_TIP = 0x4;

struct NOTIFYICONDATAW {
  uint32_t cbSize = 956;
  kit::HWND hWnd = nullptr;
  uint32_t uID = 0;
  uint32_t uFlags = 0;
  uint32_t uCallbackMessage = 0;
  kit::HICON hIcon = nullptr;  // borrowed; copied at the call
  char16_t szTip[128] = {};    // at most 127 characters are shown
};

// Window thread. NIM_ADD fails when (hWnd, uID) is already shown; NIM_MODIFY
// and NIM_DELETE fail when it is not. Without NIF_MESSAGE (or with a hWnd
// that is not a live window) the icon shows and clicks do nothing.
bool Shell_NotifyIconW(uint32_t message, NOTIFYICONDATAW* data);

// Window thread. The icon's rectangle in screen coordinates, like
// Shell_NotifyIconGetRect; false when it is not shown, not yet embedded, or
// shown by a StatusNotifierItem host (which keeps its place to itself).
bool Shell_NotifyIconGetRect(kit::HWND hwnd, uint32_t id, kit::RECT* rect);

// The click point carried in the callback's wParam, each half a signed
// 16-bit value (coordinates beyond that range are clamped).
kit::WPARAM MakeNotifyIconPoint(int x, int y);
kit::POINT NotifyIconPoint(kit::WPARAM wparam);

// How an icon is shown.
enum class TrayRoute { kNone, kStatusNotifierItem, kXEmbed };
// Window thread. The route the icon (hWnd, uID) takes now; kNone when not
// shown. A StatusNotifierItem whose watcher leaves the bus moves to the
// XEmbed tray and back when a watcher returns.
TrayRoute GetTrayRoute(kit::HWND hwnd, uint32_t id);
// "StatusNotifierItem", "XEmbed" or "none", for log lines.
const char* TrayRouteName(TrayRoute route);

}  // namespace jrn::tray

#endif  // JRN_PLATFORM_TRAY_NOTIFY_ICON_H_
