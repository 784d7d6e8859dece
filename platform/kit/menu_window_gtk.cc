/*
 * Implements MenuWindow as a popup that grabs the whole seat while shown. Create builds the hidden
 * window; ShowWithLowerLeftAt places it with MenuOrigin inside the monitor's work area and calls
 * Popup, which shows it and grabs the pointer. While grabbed, a press outside the window posts
 * WM_CLOSE; hovering marks an enabled item hot, and clicking one sends WM_MENUCLICK and destroys
 * the window. Click, WM_DESTROY and the destructor each release the grab, and OnFinalMessage
 * deletes the object.
 */
#include "platform/kit/menu_window.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/kit/menu.h"
#include "platform/kit/message_loop.h"
#include "platform/kit/native_host_gtk.h"
#include "platform/kit/text.h"
#include "platform/kit/window_ops.h"

namespace jrn::kit {

MenuWindow::MenuWindow(HWND owner, std::u16string skin_file)
    : owner_(owner), skin_file_(std::move(skin_file)) {
  SetPopup(true);
}

MenuWindow::~MenuWindow() { Ungrab(); }

MenuWindow* MenuWindow::Create(HWND owner, const std::u16string& skin_file, POINT point,
                               std::string* error) {
  auto* menu = new MenuWindow(owner, skin_file);
  if (!menu->WindowImplBase::Create(owner, u"", WS_POPUP, WS_EX_TOOLWINDOW, point.x,
                                    point.y, 0, 0)) {
    // On failure the object is deleted here and null returned; on success it deletes itself in
    // OnFinalMessage.
    if (error) *error = menu->last_error();
    delete menu;
    return nullptr;
  }
  return menu;
}

namespace {

RECT WorkAreaAt(POINT point) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, point.x, point.y)
                                : nullptr;
  // Without a display or monitor the empty area tells MenuOrigin to leave the point as it is.
  if (!monitor) return RECT{};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return RECT{area.x, area.y, area.x + area.width, area.y + area.height};
}

}  // namespace

POINT MenuOrigin(POINT point, int width, int height, RECT area) {
  if (area.width() <= 0 || area.height() <= 0) return POINT{point.x, point.y - height};
  POINT origin{point.x, point.y - height};
  // Tray areas sit at any screen edge on Linux desktops: a menu that would
  // leave the monitor opens left of or below the point instead.
  if (origin.x + width > area.right) origin.x = point.x - width;
  if (origin.x < area.left) origin.x = area.left;
  if (origin.y < area.top) origin.y = point.y;
  // A menu taller than the area is pinned to its top.
  if (origin.y + height > area.bottom) origin.y = std::max(area.top, area.bottom - height);
  return origin;
}

void MenuWindow::ShowWithLowerLeftAt(POINT point) {
  RECT client;
  GetClientRect(GetHWND(), &client);
  const POINT origin = MenuOrigin(point, client.width(), client.height(), WorkAreaAt(point));
  // Only moves the window; its size comes from the skin.
  SetWindowPos(GetHWND(), origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Popup();
}

void MenuWindow::Popup() {
  ShowWindow(true, true);
  GrabPointer();
}

namespace {

// Presses outside the menu close it; the grab routes them to the menu.
gboolean OnGrabPress(GtkWidget* widget, GdkEventButton* e, gpointer data) {
  int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  // The press is tested in screen coordinates against the toplevel's origin and allocated size.
  int rx = static_cast<int>(e->x_root) - x, ry = static_cast<int>(e->y_root) - y;
  if (rx < 0 || ry < 0 || rx >= w || ry >= h) {
    // Posting closes the menu after this handler returns; TRUE consumes the press.
    PostMessage(static_cast<HWND>(data), WM_CLOSE, 0, 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void MenuWindow::GrabPointer() {
  GtkWidget* canvas = GetWindowCanvas(GetHWND());
  GtkWidget* top = canvas ? gtk_widget_get_toplevel(canvas) : nullptr;
  // Nothing to do without a toplevel or with a grab already held.
  if (!top || grabbed_) return;
  // Realizing gives the toplevel a GdkWindow to grab.
  gtk_widget_realize(top);
  GdkWindow* gw = gtk_widget_get_window(top);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(top));
  // With owner events on, events for the application's own windows reach them as usual, and the
  // rest go to the menu's window.
  grabbed_ = gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_ALL, TRUE, nullptr, nullptr,
                           nullptr, nullptr) == GDK_GRAB_SUCCESS;
  if (grabbed_) {
    gtk_grab_add(top);
    grab_handler_ = g_signal_connect(top, "button-press-event", G_CALLBACK(OnGrabPress),
                                     GetHWND());
  }
}

void MenuWindow::Ungrab() {
  if (!grabbed_) return;
  grabbed_ = false;
  GtkWidget* canvas = GetWindowCanvas(GetHWND());
  GtkWidget* top = canvas ? gtk_widget_get_toplevel(canvas) : nullptr;
  if (top) {
    if (grab_handler_) g_signal_handler_disconnect(top, grab_handler_);
    gtk_grab_remove(top);
  }
  grab_handler_ = 0;
  gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
}

LRESULT MenuWindow::HandleCustomMessage(UINT message, WPARAM, LPARAM, bool& handled) {
  handled = false;
  // handled stays false so the default handling of the message goes on.
  if (message == WM_DESTROY) Ungrab();
  return 0;
}

void MenuWindow::OnFinalMessage(HWND) { delete this; }

LRESULT MenuWindow::ResponseDefaultKeyEvent(WPARAM key) {
  if (key == VK_ESCAPE) {
    PostMessage(GetHWND(), WM_CLOSE, 0, 0);
    return 1;
  }
  return 0;
}

void MenuWindow::OnControlHover(Control* control) {
  auto* item = dynamic_cast<MenuElement*>(control);
  // Separators and disabled items cannot be hot; hovering one clears the current hot item.
  if (item && (item->IsLine() || !item->IsEnabled())) item = nullptr;
  if (auto* old = dynamic_cast<MenuElement*>(hot_)) old->SetHot(false);
  hot_ = item;
  if (item) item->SetHot(true);
}

void MenuWindow::OnControlClick(Control* control) {
  auto* item = dynamic_cast<MenuElement*>(control);
  if (!item || item->IsLine() || !item->IsEnabled()) return;
  item->SetSelected(true);
  std::u16string name = ToUtf16(item->GetName());
  HWND self = GetHWND();
  ShowWindow(false);
  // The menu is hidden and the grab released before the owner hears of the click, so the owner's
  // handling runs without the menu's grab.
  Ungrab();
  // The name lives in a local string, so the pointer is valid only during this call.
  SendMessage(owner_, WM_MENUCLICK, reinterpret_cast<WPARAM>(name.c_str()), 0);
  // Only locals are used after the call, because the owner may destroy the menu, deleting this
  // object, while handling it.
  if (IsWindow(self)) DestroyWindow(self);
}

}  // namespace jrn::kit
