// The launcher with its main window, started and used as a user would:
// the web client over verified HTTPS from the platform's stand-in, clicks on
// the page with xdotool, screenshots checked for the page's pixels, the
// messages other programs send, and the exit.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/support/child_process.h"
#include "tests/support/launcher_install.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "tests/e2e/x_round_trip.h"

namespace {

namespace fs = std::filesystem;
using jrn::standins::Fault;
using jrn::standins::PlatformServer;
using jrn::standins::Reply;
using Clock = std::chrono::steady_clock;

constexpr char kWebHost[] = "web.platform.test";
// The demo page's caption strip and where it shows in a centred
// 1400 x 850 window on the 1920 x 1080 test screen.
constexpr char kCaptionColour[] = "#12AB34";

using jrn::test::BuildFolder;
using jrn::test::Launcher;
std::string SourceFolder() { return JRN_SOURCE_DIR; }

// Output of a shell command (tools only: xdotool, import, xprop).
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

// "#RRGGBB" of the screen at (x, y).
std::string ScreenColour(int x, int y) {
  const std::string text = Shell("import -window root -crop 1x1+" + std::to_string(x) + "+" +
                                 std::to_string(y) + " txt:- 2>/dev/null");
  const size_t srgb = text.find("srgb(");
  int r = -1, g = -1, b = -1;
  if (srgb == std::string::npos ||
      std::sscanf(text.c_str() + srgb, "srgb(%d,%d,%d)", &r, &g, &b) != 3)
    return text;
  char colour[8];
  std::snprintf(colour, sizeof(colour), "#%02X%02X%02X", r, g, b);
  return colour;
}

// A private X server of its own screen size, for one launcher; ended with
// the object (or with the test process).
class PrivateXServer {
 public:
  PrivateXServer(int width, int height) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    jrn::test::ChildStreams streams;
    streams.keep = fds[1];
    pid_ = jrn::test::SpawnInOwnGroup({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                       "0", screen, "-nolisten", "tcp"},
                                      jrn::test::CurrentEnvironment(), streams);
    close(fds[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~PrivateXServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // "" when it did not start.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

class LauncherWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(getenv("DISPLAY")) << "no display: source scripts/xvfb.sh; ensure_display";
    jrn::standins::PlatformServerOptions options = jrn::standins::StandardServerOptions();
    options.httpdns_secret = jrn::standins::kTestSecret;
    options.static_dir = SourceFolder() + "/deploy/demo/web";
    ASSERT_TRUE(server_.Start(options));
    server_.SetChannelReply(Reply::Json(R"({"status_code":1000,"data":{"is_checking":0}})"));
    server_.SetUpdateReply(Reply::Json(R"({"code":0,"data":{"version":"1.0.0.1"}})"));

    jrn::test::LayOutInstallation(dir_, AppLines(""));
    WriteDeployment(jrn::standins::kApiAddress);
  }

  void TearDown() override {
    launcher_.reset();
    if (display_) XCloseDisplay(display_);
  }

  std::string Install(const std::string& name) const { return jrn::test::InstallPath(dir_, name); }
  std::string WebUrl() const {
    return "https://" + std::string(kWebHost) + ":" + std::to_string(server_.https_port());
  }

  std::string AppLines(const std::string& extra) const {
    return "channel=e2e\nDescription=E2E Launcher\nmain_url=" + WebUrl() + "\n" + extra;
  }
  void WriteConfig(const std::string& extra) const { jrn::test::WriteAppConfig(dir_, AppLines(extra)); }

  // The web host's fixed address; the API hosts always reach the stand-in.
  void WriteDeployment(const std::string& web_address) const {
    jrn::test::DeploymentOptions options;
    options.client_url = WebUrl();
    options.chat_url = WebUrl() + "/chat.html";
    options.product_display_name = "Product";
    options.extra_pins = {{kWebHost, web_address}};
    jrn::test::WriteDeployment(dir_, jrn::test::DeploymentIni(server_, options));
  }

  void Start() {
    launcher_.reset();
    launcher_ = std::make_unique<Launcher>(
        std::vector<std::string>{Install("DovuVuzi")},
        jrn::test::LauncherEnvironment(dir_, {"VORNUI_SAMPLE_RECORD=" + dir_.File("plugin.txt")}),
        dir_.File("stderr.txt"));
    ASSERT_NE(launcher_->pid(), 0);
  }

  std::string Stderr() const { return jrn::test::ReadFileBytes(dir_.File("stderr.txt")); }
  bool Said(const std::string& text) const { return Stderr().find(text) != std::string::npos; }

  // Polls |done| until it holds or 30 s passed (the launcher still runs).
  bool WaitFor(const std::function<bool()>& done, int limit_ms = 30000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (Clock::now() < deadline) {
      if (done()) return true;
      if (launcher_ && !launcher_->Running()) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  bool WaitForPage() {
    return WaitFor([&] { return Said("main window shown") && Said("OnLoadEnd:"); });
  }

  // Posts |message| to the running launcher as another program would.
  bool Post(unsigned message, unsigned wparam = 0) {
    // The launcher's message sockets live in its runtime folder.
    return system(("XDG_RUNTIME_DIR=" + dir_.File("run") + " " + BuildFolder() +
                   "/launcher_message " + std::to_string(message) + " " +
                   std::to_string(wparam) + " 2>/dev/null")
                      .c_str()) == 0;
  }

  // Waits for the launcher's end; its exit code, or -1.
  int WaitExit(int limit_ms = 30000) {
    const int code = launcher_ ? launcher_->Wait(limit_ms) : -1;
    return code < 0 ? -1 : code;
  }

  std::vector<std::string> Dumps() const { return jrn::test::InstalledDumps(dir_); }

  // The launcher's X window, visible or not ("" when none).
  std::string WindowId(bool visible_only) const {
    std::string out = Shell(std::string("xdotool search ") + (visible_only ? "--onlyvisible " : "") +
                          "--name '^E2E Launcher$' 2>/dev/null");
    return out.substr(0, out.find('\n'));
  }

  struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
  };
  Geometry WindowGeometry() const {
    Geometry g;
    const std::string id = WindowId(true);
    if (id.empty()) return g;
    const std::string text = Shell("xdotool getwindowgeometry --shell " + id);
    std::sscanf(text.substr(text.find("X=")).c_str(), "X=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &g.x,
                &g.y, &g.width, &g.height);
    return g;
  }

  // Clicks at (x, y) of the window (the demo page's layout).
  void Click(int x, int y) {
    const Geometry g = WindowGeometry();
    ASSERT_GE(g.x, 0);
    ASSERT_EQ(system(("xdotool mousemove --sync " + std::to_string(g.x + x) + " " +
                      std::to_string(g.y + y) + " click 1")
                         .c_str()),
              0);
  }

  // Once the launcher has handled every message posted so far (a marker
  // message it logs, WM_LATE_UPDATE finding nothing newer) and what it
  // asked of the X server on the way has reached the server (a ping its
  // window answers on the same connection).
  bool CaughtUp() {
    const auto markers = [&] {
      const std::string text = Stderr();
      size_t count = 0;
      for (size_t at = 0; (at = text.find("Late update answer ignored", at)) != std::string::npos;
           ++at)
        ++count;
      return count;
    };
    const size_t before = markers();
    if (!Post(2136) || !WaitFor([&] { return markers() > before; })) return false;
    if (!display_) display_ = XOpenDisplay(nullptr);
    const std::string id = WindowId(false);
    return display_ && !id.empty() &&
           e2e::PingRoundTrip(display_, std::stoul(id), 10000);
  }

  // The first image of the window icon of the visible window titled
  // |title| once the page is loaded (the window sets its icons again after
  // it asked for its browser; the plug-in hears of the first load end in
  // review too, where the log keeps quiet) and the window's requests have
  // reached the X server: width, height, then ARGB pixels; empty when it
  // cannot be read.
  std::vector<unsigned long> WindowIcon(const std::string& title) {
    std::string id;
    if (!WaitFor([&] {
          id = Shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
          return !id.empty();
        }) ||
        !WaitFor([&] { return PluginSaw("event 4 0"); }))
      return {};
    if (!display_) display_ = XOpenDisplay(nullptr);
    if (!display_ || !e2e::PingRoundTrip(display_, std::stoul(id), 10000)) return {};
    Atom type;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> icon;
    if (XGetWindowProperty(display_, std::stoul(id.substr(0, id.find('\n'))),
                           XInternAtom(display_, "_NET_WM_ICON", False), 0, 1 << 20, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count >= 2) {
      const long* values = reinterpret_cast<long*>(data);
      const unsigned long size = 2 + static_cast<unsigned long>(values[0] * values[1]);
      for (unsigned long i = 0; i < size && i < count; ++i)
        icon.push_back(static_cast<unsigned long>(values[i]) & 0xffffffffUL);
    }
    if (data) XFree(data);
    return icon;
  }

  bool PluginSaw(const std::string& part) const {
    return jrn::test::ReadFileBytes(dir_.File("plugin.txt")).find(part) != std::string::npos;
  }

  PlatformServer server_;
  jrn::test::TempDir dir_;
  std::unique_ptr<Launcher> launcher_;
  Display* display_ = nullptr;
};

// The launcher's built-in icon (app.ico in the skin) at |width| x |height|
// as the window icon carries it: width, height, ARGB pixels; empty when the
// file has no image of that size.
std::vector<unsigned long> BuiltInIcon(unsigned long width, unsigned long height) {
  const std::string ico = SourceFolder() + "/Launcher/UI/skin/app.ico";
  std::string sizes = Shell("identify -format '%w %h\\n' " + ico + " 2>/dev/null");
  int frame = 0;
  for (size_t start = 0; start < sizes.size(); ++frame) {
    unsigned long w = 0, h = 0;
    std::sscanf(sizes.c_str() + start, "%lu %lu", &w, &h);
    if (w == width && h == height) {
      const std::string rgba = Shell("convert '" + ico + "[" + std::to_string(frame) +
                                     "]' -depth 8 rgba:- 2>/dev/null");
      if (rgba.size() != width * height * 4) return {};
      std::vector<unsigned long> icon = {width, height};
      for (size_t i = 0; i < rgba.size(); i += 4) {
        const auto byte = [&](size_t k) { return static_cast<unsigned long>(
                                              static_cast<unsigned char>(rgba[i + k])); };
        icon.push_back(byte(3) << 24 | byte(0) << 16 | byte(1) << 8 | byte(2));
      }
      return icon;
    }
    const size_t end = sizes.find('\n', start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// Pixels of two icons of one size that differ by more than resampling
// does: the launcher's image loader scales the icon file's largest image
// where ImageMagick gives the file's own small one, and the toolkit passes
// icons through premultiplied surfaces, so colours are compared
// premultiplied, within 40 of 255 (another image differs by far more).
int DifferingPixels(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
  const auto premultiplied = [](unsigned long argb, int shift) {
    const int alpha = static_cast<int>(argb >> 24 & 0xff);
    const int value = static_cast<int>(argb >> shift & 0xff);
    return shift == 24 ? alpha : (value * alpha + 127) / 255;
  };
  int differing = 0;
  for (size_t i = 2; i < a.size() && i < b.size(); ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      const int d = premultiplied(a[i], shift) - premultiplied(b[i], shift);
      if (d > 40 || d < -40) {
        ++differing;
        break;
      }
    }
  }
  return differing;
}

TEST_F(LauncherWindowTest, ShowsTheWebClientOverHttpsAndLeavesThroughTheExitMessage) {
  Start();
  ASSERT_TRUE(WaitForPage()) << Stderr();
  EXPECT_TRUE(Said("Navigate Remote URL: " + WebUrl() + "/?ver=1.0.0.1&LastModify=")) << Stderr();
  const Geometry g = WindowGeometry();
  EXPECT_EQ(g.width, 1400);
  EXPECT_EQ(g.height, 850);
  // The page's caption strip shows in the window (TLS verified: an
  // untrusted certificate would have left an error page).
  EXPECT_TRUE(WaitFor([&] { return ScreenColour(g.x + 300, g.y + 20) == kCaptionColour; }))
      << ScreenColour(g.x + 300, g.y + 20) << " at " << g.x << "," << g.y;
  // The page's Last-Modified reached the settings file for the next start.
  EXPECT_TRUE(WaitFor([&] {
    return jrn::test::ReadFileBytes(Install("Config/config.ini")).find("LastModify=") !=
           std::string::npos;
  }));

  ASSERT_TRUE(Post(2135));
  EXPECT_EQ(WaitExit(), 0) << Stderr();
  EXPECT_TRUE(Said("ExitApplication done"));
  EXPECT_TRUE(Dumps().empty());
  EXPECT_NE(jrn::test::ReadFileBytes(Install("DovuVuzi_log01.txt")).find("Log finished."),
            std::string::npos);
  EXPECT_TRUE(PluginSaw("event 6 0"));
  EXPECT_TRUE(PluginSaw("exit_seen"));  // the sample polls the exit handle
  EXPECT_TRUE(PluginSaw("stop"));
}

TEST_F(LauncherWindowTest, PageButtonsHideShowAndReachThePlugin) {
  Start();
  ASSERT_TRUE(WaitForPage()) << Stderr();
  // The page's own buttons, clicked as a user would (demo page layout).
  Click(195, 119);  // close_page
  EXPECT_TRUE(WaitFor([&] { return WindowId(true).empty() && !WindowId(false).empty(); }));
  ASSERT_TRUE(Post(7028, 1));  // a second launcher with -wallpaper
  ASSERT_TRUE(CaughtUp()) << Stderr();
  EXPECT_TRUE(WindowId(true).empty());
  ASSERT_TRUE(Post(7028, 2));  // a second launcher
  EXPECT_TRUE(WaitFor([&] { return !WindowId(true).empty(); }));

  Click(195, 400);  // "Send demo_echo to the plug-in"
  EXPECT_TRUE(WaitFor([&] { return PluginSaw(R"({"bus":"demo_echo","data":[")"); }));
  EXPECT_TRUE(WaitFor([&] { return Said("Notify JS, business=demo_echo ret: 1"); }));
  // The page showed the reply and said so.
  EXPECT_TRUE(WaitFor([&] { return PluginSaw(R"({"bus":"demo_reply_shown","data":[")"); }));

  Click(195, 198);  // max_page
  EXPECT_TRUE(WaitFor([&] {
    const Geometry g = WindowGeometry();
    return g.width == 1920 && g.height == 1080;
  }));
  Click(195, 198);  // max_page again: back to 1400 x 850
  EXPECT_TRUE(WaitFor([&] { return WindowGeometry().width == 1400; }));

  Click(195, 276);  // online_customer_service
  EXPECT_TRUE(WaitFor([&] { return Said("OnJSNotify business_name=online_customer_service"); }));
  // The chat window shows the page's chat address.
  EXPECT_TRUE(WaitFor([&] { return Said("URL:" + WebUrl() + "/chat.html"); })) << Stderr();
  ASSERT_TRUE(Post(2135));
  EXPECT_EQ(WaitExit(), 0) << Stderr();
  EXPECT_TRUE(Dumps().empty());
}

TEST_F(LauncherWindowTest, FallsBackToHttpDnsAndKeepsTheHostNameWhenTheWebHostIsUnreachable) {
  // Normal resolution sends the web host nowhere; HttpDNS knows better.
  WriteDeployment(jrn::standins::kRefusedAddress);
  server_.SetDnsAnswer(kWebHost, {jrn::standins::kApiAddress});
  Start();
  ASSERT_TRUE(WaitFor([&] { return Said("Use HttpDNS Domain"); })) << Stderr();
  ASSERT_TRUE(WaitFor([&] { return Said("OnLoadEnd:"); })) << Stderr();
  const Geometry g = WindowGeometry();
  EXPECT_TRUE(WaitFor([&] { return ScreenColour(g.x + 300, g.y + 20) == kCaptionColour; }));
  // The page came over TLS for the name, from the address HttpDNS gave.
  bool named = false;
  for (const auto& request : server_.Requests())
    if (request.tls && request.path == "/" && request.headers.count("host") &&
        request.headers.at("host").find(kWebHost) == 0)
      named = true;
  EXPECT_TRUE(named);
  ASSERT_TRUE(Post(2135));
  EXPECT_EQ(WaitExit(), 0) << Stderr();
}

TEST_F(LauncherWindowTest, HealthyDomainsAskHttpDnsNothingAndKeepTheStartAddress) {
  // Were HttpDNS asked, its answer would move the web host elsewhere.
  server_.SetDnsAnswer(kWebHost, {jrn::standins::kAltAddress});
  Start();
  ASSERT_TRUE(WaitForPage()) << Stderr();
  ASSERT_TRUE(WaitFor([&] { return server_.CountRequests("/domain/health/check/") >= 2; }));
  // The exit waits for the check's thread: whatever it would ask, it has
  // asked once the launcher is gone.
  ASSERT_TRUE(Post(2135));
  ASSERT_EQ(WaitExit(), 0) << Stderr();
  ASSERT_FALSE(Said("still running:")) << Stderr();
  EXPECT_EQ(server_.CountRequests("/100000/sign_d"), 0u);
  EXPECT_FALSE(Said("Use HttpDNS Domain")) << Stderr();
  int page_loads = 0;
  for (const auto& request : server_.Requests()) {
    if (!request.headers.count("host") || request.headers.at("host").find(kWebHost) != 0) continue;
    ++page_loads;
    EXPECT_EQ(request.local_address, jrn::standins::kApiAddress) << request.target;
  }
  EXPECT_GT(page_loads, 0);
}

TEST_F(LauncherWindowTest, ASmallScreenGivesTheSmallerMinimumSize) {
  struct Case {
    int width, height;
    const char* minimum;
  } cases[] = {{1280, 720, "1200 by 650"}, {1920, 1080, "1400 by 850"}};
  const std::string own_display = getenv("DISPLAY");
  for (const auto& c : cases) {
    PrivateXServer screen(c.width, c.height);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", screen.display().c_str(), 1);
    Start();
    setenv("DISPLAY", own_display.c_str(), 1);
    ASSERT_TRUE(WaitFor([&] { return Said("main window shown"); })) << Stderr();
    const std::string on_screen = "DISPLAY=" + screen.display() + " ";
    std::string id;
    ASSERT_TRUE(WaitFor([&] {
      id = Shell(on_screen + "xdotool search --onlyvisible --name '^E2E Launcher$' 2>/dev/null");
      return !id.empty();
    }));
    const std::string hints =
        Shell(on_screen + "xprop -id " + id.substr(0, id.find('\n')) + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find(std::string("program specified minimum size: ") + c.minimum),
              std::string::npos)
        << c.width << "x" << c.height << ": " << hints;
    ASSERT_TRUE(Post(2135));
    EXPECT_EQ(WaitExit(), 0) << Stderr();
  }
}

// A red "Logo" file configured: in review the window icon is the built-in
// one, pixel for pixel.
TEST_F(LauncherWindowTest, ReviewModeShowsTheBuiltInIconAndLogsErrorsOnly) {
  server_.SetChannelReply(Reply::Json(R"({"status_code":1000,"data":{"is_checking":1}})"));
  const std::string logo = Install("logo.png");
  ASSERT_EQ(system(("convert -size 32x32 xc:#ff0000 " + logo).c_str()), 0);
  WriteConfig("Logo=" + logo + "\n");
  Start();
  // The title is the product's name in review.
  const std::vector<unsigned long> icon = WindowIcon("Product");
  ASSERT_GE(icon.size(), 3u) << Stderr();
  const std::vector<unsigned long> built_in = BuiltInIcon(icon[0], icon[1]);
  ASSERT_EQ(built_in.size(), icon.size()) << "app.ico has no " << icon[0] << "x" << icon[1];
  EXPECT_EQ(DifferingPixels(icon, built_in), 0) << icon[0] << "x" << icon[1];
  ASSERT_TRUE(Post(2135));
  EXPECT_EQ(WaitExit(), 0) << Stderr();
  const std::string log = jrn::test::ReadFileBytes(Install("DovuVuzi_log01.txt"));
  EXPECT_EQ(log.find("[INFO]"), std::string::npos) << log.substr(0, 2000);
}

TEST_F(LauncherWindowTest, OutOfReviewTheLogoFileIsTheIconAndInfoIsLogged) {
  const std::string logo = Install("logo.png");
  ASSERT_EQ(system(("convert -size 32x32 xc:#ff0000 " + logo).c_str()), 0);
  WriteConfig("Logo=" + logo + "\n");
  Start();
  const std::vector<unsigned long> icon = WindowIcon("E2E Launcher");
  ASSERT_GE(icon.size(), 3u) << Stderr();
  EXPECT_EQ(icon[2], 0xffff0000UL);
  ASSERT_TRUE(Post(2135));
  EXPECT_EQ(WaitExit(), 0) << Stderr();
  const std::string log = jrn::test::ReadFileBytes(Install("DovuVuzi_log01.txt"));
  EXPECT_NE(log.find("[INFO]"), std::string::npos);
}

}  // namespace
