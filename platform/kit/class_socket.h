// Messages between processes by window class, the stand-in of FindWindow +
// PostMessage: each window listens on a per-user datagram socket named
// after its class, in $XDG_RUNTIME_DIR/jrn-kit (or /tmp/jrn-kit-<uid>), a
// folder that must be ours and mode 0700. One datagram is one message.
// The receiver drops datagrams from peers of another user, malformed ones,
// and messages below WM_USER or carrying the kit's pointer messages, since
// a number from another process can't be a valid pointer here.
#ifndef JRN_PLATFORM_KIT_CLASS_SOCKET_H_
#define JRN_PLATFORM_KIT_CLASS_SOCKET_H_

#include <string>

#include "platform/kit/types.h"

namespace jrn::kit {

// Any thread. False when no window of that class listens (or the folder
// is not safe to use).
bool PostMessageToClass(const std::u16string& class_name, UINT message,
                        WPARAM wparam, LPARAM lparam);
// True when some process has a window of that class listening.
bool FindWindowClass(const std::u16string& class_name);

// The folder and socket path used for |class_name|; empty when no safe
// folder can be had.
std::string ClassSocketFolder();
std::string ClassSocketPath(const std::u16string& class_name);

// Window thread (called by the kit's windows). The first window of a class
// in a user's session listens; later ones (in any process) do not.
bool RegisterClassSocket(const std::u16string& class_name, HWND hwnd);
void UnregisterClassSocket(HWND hwnd);

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_CLASS_SOCKET_H_
