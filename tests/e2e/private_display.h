// An X server of the test's own (Xvfb, 1920 x 1080), optionally with a
// window manager on it, so real input and window state belong to one case
// and nothing else on the machine's display moves its pointer or windows.
// Both programs lead process groups of their own and die with the test
// process (tests/support/child_process.h).
#ifndef TESTS_E2E_PRIVATE_DISPLAY_H_
#define TESTS_E2E_PRIVATE_DISPLAY_H_

#include <sys/types.h>

#include <string>

namespace e2e {

enum class WindowManager {
  kNone,
  // Openbox moving nothing on its own: no mouse or key bindings, so a click
  // neither focuses nor raises and keys reach the client. Stacking and focus
  // then change only on the program's own requests.
  kPassive,
  // Openbox with the distribution's configuration (Alt+F4 closes, a click
  // focuses and raises), as on a user's desktop.
  kStock,
};

class PrivateDisplay {
 public:
  // |folder| holds the window manager's home and configuration.
  PrivateDisplay(const std::string& folder, WindowManager manager);
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // ":N" once the server (and its window manager) is up; "" otherwise.
  const std::string& name() const { return name_; }
  // Why it is not up ("" when it is).
  const std::string& error() const { return error_; }

 private:
  bool StartServer();
  bool StartWindowManager(const std::string& folder, WindowManager manager);

  pid_t server_ = 0;
  pid_t manager_ = 0;
  std::string name_;
  std::string error_;
};

}  // namespace e2e

#endif  // TESTS_E2E_PRIVATE_DISPLAY_H_
