#include "tests/ui/tray_support.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/icon/icon_pixbuf_gtk.h"
#include "platform/kit/message_loop.h"
#include "platform/kit/skin_archive.h"

using namespace jrn::kit;

namespace tray_test {

std::string OutputDir() {
  char* exe = g_file_read_link("/proc/self/exe", nullptr);
  // When the link cannot be read, "." is used, whose dirname is ".".
  char* dir = g_path_get_dirname(exe ? exe : ".");
  std::string out = dir;
  g_free(dir);
  g_free(exe);
  return out;
}

bool Child::Start(const std::vector<std::string>& argv, bool pipe_stdin, bool quiet) {
  // in stays {-1, -1} without pipe_stdin, so in_ is -1 and Send refuses.
  int out[2], in[2] = {-1, -1};
  // O_CLOEXEC closes every pipe end at exec except the copies dup2 makes onto 0 and 1, which do
  // not carry the flag.
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  if (pipe_stdin && pipe2(in, O_CLOEXEC) != 0) return false;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Taken before fork so the child can tell whether this process is still its parent.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls until exec. The child leads a group of
    // its own and dies with the test, so a crashed test leaves no tray or
    // bus behind.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would ever come; getppid then
    // differs, so the child exits itself.
    if (getppid() != parent) _exit(127);
    dup2(out[1], 1);
    if (pipe_stdin) dup2(in[0], 0);
    if (quiet) {
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent's copy of the write end must close, or read would never return 0 once the child
  // ends.
  close(out[1]);
  if (pipe_stdin) close(in[0]);
  if (pid_ < 0) {
    close(out[0]);
    if (pipe_stdin) close(in[1]);
    return false;
  }
  // Both sides call setpgid, so whichever runs first, the group exists when Start returns.
  setpgid(pid_, pid_);  // before any kill of the group can come
  out_ = out[0];
  in_ = in[1];
  // Non-blocking, so ReadSome returns when nothing is waiting instead of stalling the loop.
  fcntl(out_, F_SETFL, O_NONBLOCK);
  return true;
}

// Drains all waiting bytes and splits complete lines into lines_; a partial tail stays in buffer_,
// so "ready\nregis" yields "ready" and keeps "regis". Returns false only at end of file; -1 with
// nothing waiting counts as still open.
bool Child::ReadSome() {
  char chunk[8192];
  bool open = true;
  for (;;) {
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) open = false;
    break;
  }
  size_t end;
  while ((end = buffer_.find('\n')) != std::string::npos) {
    lines_.push_back(buffer_.substr(0, end));
    buffer_.erase(0, end + 1);
  }
  return open;
}

// Lines are handed out once through next_: each call resumes after the last line read, and lines
// skipped for not matching are consumed too. An empty prefix matches any line. After end of file,
// lines already read are still scanned before giving up.
bool Child::WaitFor(const std::string& prefix, std::string* line, int limit_ms) {
  if (out_ < 0) return false;
  bool open = true;
  bool found = false;
  PumpTray(
      [&] {
        open = ReadSome();
        while (next_ < lines_.size()) {
          const std::string& l = lines_[next_++];
          if (l.compare(0, prefix.size(), prefix) == 0) {
            if (line) *line = l;
            found = true;
            return true;
          }
        }
        return !open;
      },
      limit_ms);
  return found;
}

// One write; false without a stdin pipe or on a short write.
bool Child::Send(const std::string& line) {
  if (in_ < 0) return false;
  std::string data = line + "\n";
  return write(in_, data.data(), data.size()) == static_cast<ssize_t>(data.size());
}

void Child::Stop() {
  // Closing stdin first lets a child reading commands see end of file. Fields are reset to -1, so
  // a second Stop, from the destructor, does nothing.
  if (in_ >= 0) close(in_);
  in_ = -1;
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    int status = 0;
    if (!PumpTray([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10000)) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    // Sent even after a clean exit, for any process the child left in its group.
    kill(-pid_, SIGKILL);  // anything it left in its group
    pid_ = -1;
  }
  if (out_ >= 0) close(out_);
  out_ = -1;
}

bool PrivateBus::Start() {
  if (!daemon_.Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, false,
                     true /* it warns about fd limits it may not raise */)) return false;
  std::string line;
  // The daemon prints its address on stdout; the first line starting with "unix:" is taken.
  if (!daemon_.WaitFor("unix:", &line)) return false;
  address_ = line;
  // Overwritten so children forked later and the tray code use this bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  return true;
}

void PrivateBus::Stop() {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  daemon_.Stop();
}

// Uses a fresh connection each call, closed before returning; false when it cannot connect or gets
// no reply within 10 s.
bool PrivateBus::NameHasOwner(const std::string& name) {
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!bus) return false;
  gboolean owned = FALSE;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return owned;
}

bool Watcher::Start(bool refuse) {
  std::vector<std::string> argv{OutputDir() + "/sni_watcher"};
  if (refuse) argv.push_back("--refuse");
  return Child::Start(argv, true) && WaitFor("ready");
}

std::string Watcher::WaitRegistered() {
  std::string line;
  if (!WaitFor("registered ", &line)) return "";
  // sizeof counts the terminator, so this skips the 11 characters of "registered ".
  return line.substr(sizeof("registered ") - 1);
}

// Reads "prop <service> <name> <value>" lines until "props-end <service>", then "done props".
// Other lines read meanwhile, such as a registration notice, are consumed here and not seen by a
// later WaitRegistered.
bool Watcher::Props(const std::string& service,
                    std::vector<std::pair<std::string, std::string>>* props) {
  if (!Send("props " + service)) return false;
  const std::string head = "prop " + service + " ";
  std::string line;
  props->clear();
  for (;;) {
    if (!WaitFor("", &line)) return false;
    if (line.rfind("error props", 0) == 0) return false;
    if (line.rfind("props-end " + service, 0) == 0) break;
    if (line.rfind(head, 0) != 0) continue;
    std::string rest = line.substr(head.size());
    size_t space = rest.find(' ');
    std::string name = rest.substr(0, space);
    std::string value = space == std::string::npos ? "" : rest.substr(space + 1);
    // Values arrive escaped; g_strcompress undoes the escapes.
    char* plain = g_strcompress(value.c_str());
    props->emplace_back(name, plain);
    g_free(plain);
  }
  return WaitFor("done props");
}

std::string Watcher::Prop(const std::string& service, const std::string& name) {
  std::vector<std::pair<std::string, std::string>> props;
  // The markers make a failed lookup show in an EXPECT_EQ as a readable value.
  if (!Props(service, &props)) return "<no props>";
  for (const auto& [k, v] : props)
    if (k == name) return v;
  return "<no " + name + ">";
}

bool Watcher::Run(const std::string& command) {
  std::istringstream in(command);
  std::string verb;
  in >> verb;
  if (!Send(command)) return false;
  std::string line;
  for (;;) {
    if (!WaitFor("", &line)) return false;
    if (line.rfind("done " + verb, 0) == 0) return true;
    if (line.rfind("error " + verb, 0) == 0) return false;
  }
}

LRESULT RecordingWindow::HandleMessage(UINT m, WPARAM w, LPARAM l) {
  if (m == kCallback) {
    clicks.push_back({w, l});
    return 0;
  }
  return WindowImplBase::HandleMessage(m, w, l);
}

jrn::platform::HICON PatternIcon(const std::string& folder) {
  // 8-bit RGB with alpha gives 4 bytes a pixel, matching the x * 4 offset; rows advance by the
  // pixbuf's stride.
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
  guchar* px = gdk_pixbuf_get_pixels(p);
  int stride = gdk_pixbuf_get_rowstride(p);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      guchar* d = px + y * stride + x * 4;
      // x * 8 is at most 31 * 8 = 248, so it fits a byte.
      d[0] = static_cast<guchar>(x * 8);
      d[1] = static_cast<guchar>(y * 8);
      d[2] = 0x40;
      d[3] = x < 16 ? 0xFF : 0x80;
    }
  std::string path = folder + "/pattern.png";
  gdk_pixbuf_save(p, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(p);
  // Saved as PNG and loaded through the platform loader, so the icon is what the tray code would
  // load.
  return jrn::platform::LoadIconImage(path, 32);
}

std::string IconArgbHex(jrn::platform::HICON icon) {
  GdkPixbuf* p = jrn::platform::IconPixbuf(icon);
  if (!p) return "none";
  static const char digits[] = "0123456789abcdef";
  const int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p);
  const int n = gdk_pixbuf_get_n_channels(p), stride = gdk_pixbuf_get_rowstride(p);
  const bool alpha = gdk_pixbuf_get_has_alpha(p);
  const guchar* px = gdk_pixbuf_read_pixels(p);
  std::string out = std::to_string(w) + "x" + std::to_string(h) + " ";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const guchar* s = px + y * stride + x * n;
      // Pixbufs without alpha print ff. Pixel (16, 0) of PatternIcon prints 80 80 00 40.
      for (guchar b : {alpha ? s[3] : guchar(0xFF), s[0], s[1], s[2]}) {
        out += digits[b >> 4];
        out += digits[b & 15];
      }
    }
  return out;
}

}  // namespace tray_test
