// Shared pieces of the tray tests: the kit loop pump, child programs with
// line-based stdout (a private bus daemon, the watcher stand-in, trayer),
// a kit window that records the tray's callback messages, and test icons.
#ifndef TESTS_UI_TRAY_SUPPORT_H_
#define TESTS_UI_TRAY_SUPPORT_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/icon/icon_file.h"
#include "platform/kit/types.h"
#include "platform/kit/window.h"
#include "tests/kit/kit_test_support.h"

namespace tray_test {

constexpr jrn::kit::UINT kCallback = 2024;

// The kit tests' pump, with the longer limit the bus round trips want.
inline bool PumpTray(const std::function<bool()>& done, int limit_ms = 30000) {
  return PumpUntil(done, limit_ms);
}
// The folder of the test executable (where sni_watcher is built).
std::string OutputDir();

// A child program whose stdout is read line by line while the kit's loop
// runs; it leads a process group of its own. Its group is stopped (and it
// is reaped) by the destructor.
class Child {
 public:
  Child() = default;
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // |quiet| sends the child's stderr to /dev/null.
  bool Start(const std::vector<std::string>& argv, bool pipe_stdin = false, bool quiet = false);
  // The next line that starts with |prefix| (earlier lines are kept in
  // lines()); false at the limit or when the child's stdout closes.
  bool WaitFor(const std::string& prefix, std::string* line = nullptr, int limit_ms = 30000);
  bool Send(const std::string& line);
  // SIGTERM to its group, then SIGKILL after 10 s; waits for the exit.
  void Stop();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  bool ReadSome();
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  std::string buffer_;
  size_t next_ = 0;  // first line of lines_ not yet handed out
  std::vector<std::string> lines_;
};

// A session bus of the test's own; DBUS_SESSION_BUS_ADDRESS names it while
// it lives.
class PrivateBus {
 public:
  bool Start();
  void Stop();
  ~PrivateBus() { Stop(); }
  const std::string& address() const { return address_; }
  // Asks the bus daemon directly.
  bool NameHasOwner(const std::string& name);

 private:
  Child daemon_;
  std::string address_;
};

// The watcher stand-in on the current session bus, ready when Start is true.
class Watcher : public Child {
 public:
  // |refuse|: every registration is answered with an error.
  bool Start(bool refuse = false);
  // Waits for the next registration and returns its service name.
  std::string WaitRegistered();
  // Runs "props <service>" and returns the property values (unescaped).
  bool Props(const std::string& service, std::vector<std::pair<std::string, std::string>>* props);
  std::string Prop(const std::string& service, const std::string& name);
  // Sends |command| and waits for its "done" (true) or "error" line.
  bool Run(const std::string& command);
};

struct Click {
  jrn::kit::WPARAM wparam;
  jrn::kit::LPARAM lparam;
};

// A hidden kit window (the tray menu's skin) that records kCallback.
class RecordingWindow : public jrn::kit::WindowImplBase {
 public:
  std::u16string GetWindowClassName() const override { return u"TrayTestWnd"; }
  std::u16string GetSkinFile() const override { return u"tray_menu.xml"; }
  jrn::kit::LRESULT HandleMessage(jrn::kit::UINT m, jrn::kit::WPARAM w,
                                  jrn::kit::LPARAM l) override;
  std::vector<Click> clicks;
};

// A 32 x 32 icon whose pixel (x, y) is R = 8x, G = 8y, B = 0x40 with alpha
// 0xFF, except alpha 0x80 in the right half. Owned by the caller.
jrn::platform::HICON PatternIcon(const std::string& folder);
// The ARGB bytes of |icon| in hex, as the watcher prints IconPixmap.
std::string IconArgbHex(jrn::platform::HICON icon);

}  // namespace tray_test

#endif  // TESTS_UI_TRAY_SUPPORT_H_
