// Messages between processes by window class, the stand-in of FindWindow +
// PostMessage: each window listens on a per-user datagram socket named
// after its class, in $XDG_RUNTIME_DIR/jrn-kit (or /tmp/jrn-kit-<uid>), a
// folder that must be ours and mode 0700. One datagram is one message.
// The receiver drops datagrams from peers of another user, malformed ones,
// and messages below WM_USER or carrying the kit's pointer messages, since
// a number from another process can't be a valid pointer here.
#ifndef JRN_PLATFORM_KIT_CLASS_SOCKET_H_
#define JRN_PLATFORM_KIT_CLASS_SOCKET_H_

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// The datagram: message (4 bytes), 4 reserved, wparam (8), lparam (8), in
// host byte order since both ends run on this machine.
inline constexpr size_t kClassDatagramSize = 24;

struct ClassMessage {
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  bool operator==(const ClassMessage&) const = default;
};

// What one receive gave: up to kClassDatagramSize bytes, the datagram's
// real length (recvmsg with MSG_TRUNC), the receive flags, and the
// sender's user when its credentials came along.
struct ReceivedClassDatagram {
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  int flags = 0;
  std::optional<uid_t> sender_uid;
};

// Any thread; pure. What PostMessageToClass sends.
std::array<uint8_t, kClassDatagramSize> EncodeClassDatagram(const ClassMessage& message);
// Any thread; pure. True, with |out| set, only for a whole datagram from a
// process of |own_uid| carrying a message peers may send; |out| is left
// alone otherwise.
bool DecodeClassDatagram(const ReceivedClassDatagram& received, uid_t own_uid,
                         ClassMessage* out);

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_CLASS_SOCKET_H_
