// A round trip through another client's X connection: a _NET_WM_PING sent
// to its top-level window, which its toolkit (GTK) answers by sending the
// message on to the root window. Once the answer is here, every request the
// client made before it read the ping has reached the server.
#ifndef TESTS_E2E_X_ROUND_TRIP_H_
#define TESTS_E2E_X_ROUND_TRIP_H_

#include <chrono>
#include <thread>

#include <X11/Xlib.h>

namespace e2e {

inline bool PingRoundTrip(Display* display, Window window, int limit_ms) {
  if (!window) return false;
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  // Tells this ping's answer from an earlier one's.
  static long stamp = 0;
  ++stamp;
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(ping);
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < end) {
    while (XPending(display)) {
      XEvent answer;
      XNextEvent(display, &answer);
      if (answer.type == ClientMessage && answer.xclient.window == root &&
          answer.xclient.message_type == protocols &&
          answer.xclient.data.l[0] == static_cast<long>(ping) &&
          answer.xclient.data.l[1] == stamp)
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace e2e

#endif  // TESTS_E2E_X_ROUND_TRIP_H_
