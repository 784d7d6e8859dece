// Posts a window message to the running launcher's main window, the way the
// updater (2135) and a second launcher (7028) do:
//   launcher_message <message> [wParam]
// Exit code 0 when a launcher window took the message.
#include <cstdio>
#include <cstdlib>

#include "Launcher/startup_steps.h"
#include "platform/kit/class_socket.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <message> [wParam]\n", argv[0]);
    return 2;
  }
  const unsigned long message = std::strtoul(argv[1], nullptr, 10);
  const unsigned long wparam = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
  if (!jrn::kit::PostMessageToClass(kMainWindowClass, static_cast<jrn::kit::UINT>(message),
                                    wparam, 0)) {
    std::fprintf(stderr, "no launcher window took message %lu\n", message);
    return 1;
  }
  return 0;
}
