// The exit while start-up requests are still inside libcurl, with the real
// launcher: each kind of request is held at the stand-in until the exit has
// begun, then answered during the exit or never. Either way the exit stays
// clean (code 0, no dump, the log closed) and a late newer build starts no
// updater. Answers at random moments around the exit come on top.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>

#include "tests/e2e/launcher_fixture.h"

namespace {

using namespace e2e;
using jrn::standins::RequestRecord;

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

struct Kind {
  const char* name;
  std::function<bool(const RequestRecord&)> picks;
  // HttpDNS is only asked once a health check failed.
  bool unhealthy = false;
};

const Kind kKinds[] = {
    {"UpdateCheck", [](const RequestRecord& r) { return r.path == kUpdatePath; }},
    {"ChannelConfiguration", [](const RequestRecord& r) { return r.path == kChannelPath; }},
    // The Last-Modified probe and the browser's load of the start address.
    {"WebClientPage", [](const RequestRecord& r) { return StartsWith(r.path, "/index.html"); }},
    {"DomainHealth",
     [](const RequestRecord& r) { return StartsWith(r.path, "/domain/health/check/"); }},
    {"HttpDns",
     [](const RequestRecord& r) { return r.path.find("/sign_d") != std::string::npos; }, true},
    {"EveryRequest", [](const RequestRecord&) { return true; }},
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

class LauncherExitTest : public LauncherFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(getenv("DISPLAY")) << "no display: source scripts/xvfb.sh; ensure_display";
    LauncherFixture::SetUp();
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows come and go
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    server_.ReleaseHeld();
    if (display_) XCloseDisplay(display_);
  }

  // Starts a launcher whose main window is up while |kind| is held; null
  // (and a failure) when that state is not reached.
  std::unique_ptr<Launcher> StartWithHeld(const Kind& kind, const std::string& name) {
    fs::remove(Install("DovuVuzi_log01.txt"));
    fs::remove(dir_.File("update.txt"));
    server_.SetHealth(kind.unhealthy ? PlatformServer::HealthToken::kWrong
                                     : PlatformServer::HealthToken::kCorrect);
    server_.HoldRequests(kind.picks);
    auto launcher = Start(name);
    window_ = WaitForMainWindow(display_, *launcher);
    const bool held =
        window_ &&
        WaitFor([&] { return server_.HeldCount() > 0 || !launcher->Running(); }, 60000) &&
        launcher->Running();
    EXPECT_TRUE(held) << "no " << kind.name << " request held with the window up\n"
                      << launcher->Stderr();
    return held ? std::move(launcher) : nullptr;
  }

  // The exit is under way: posting it is not enough, a message from a
  // thread inside the launcher could overtake it, and the hidden window
  // reaches the X server only once the window thread's loop turns again.
  static bool WaitForTheExitToBegin(Launcher& launcher) {
    return WaitFor([&] { return launcher.Said("ExitApplication done") || !launcher.Running(); },
                   30000) &&
           launcher.Running();
  }

  void ExpectCleanExit(Launcher& launcher) {
    ASSERT_EQ(launcher.Wait(30000), 0) << launcher.Stderr();
    EXPECT_TRUE(jrn::test::InstalledDumps(dir_).empty()) << launcher.Stderr();
    EXPECT_TRUE(launcher.Said("DovuVuzi Exit.")) << launcher.Stderr();
    EXPECT_FALSE(launcher.Said("DumperReport")) << launcher.Stderr();
    EXPECT_NE(jrn::test::ReadFileBytes(Install("DovuVuzi_log01.txt")).find("Log finished."),
              std::string::npos);
    // A newer build answered during the exit starts nothing.
    EXPECT_FALSE(fs::exists(dir_.File("update.txt"))) << launcher.Stderr();
  }

  Display* display_ = nullptr;
  Window window_ = 0;
};

class LauncherExitHeldTest : public LauncherExitTest,
                             public ::testing::WithParamInterface<Kind> {};

// Answered once the exit is under way: the threads get their answers while
// the window and the browser go, end, and the full clean-up runs. Never answered:
// the exit waits its bound for them and ends without tearing libcurl down.
TEST_P(LauncherExitHeldTest, TheExitStaysCleanWhetherTheAnswerComesDuringItOrNever) {
  const Kind& kind = GetParam();
  // A held update check's answer names a newer build; answered in time it
  // would hand over to the updater before any window.
  RequestRecord update_check;
  update_check.path = kUpdatePath;
  if (kind.picks(update_check))
    server_.SetUpdateReply(
        Reply::UpdateAnswer("1.0.0.9", "https://dl.platform.test/b.zip", "ab12"));
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "answered during the exit" : "never answered");
    auto launcher = StartWithHeld(kind, answered ? "answered" : "unanswered");
    ASSERT_TRUE(launcher);
    ASSERT_TRUE(PostExit());
    if (answered) {
      ASSERT_TRUE(WaitForTheExitToBegin(*launcher));
      server_.ReleaseHeld();
    }
    ExpectCleanExit(*launcher);
    EXPECT_EQ(launcher->Said("Exit without clean-up; still running:"), !answered)
        << launcher->Stderr();
    server_.ReleaseHeld();
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LauncherExitHeldTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(info.param.name);
                         });

// Every request held, then answered at a random moment from a little before
// the exit to well inside it; JRN_EXIT_RUNS sets how many (a soak: 100).
TEST_F(LauncherExitTest, AnswersAtRandomMomentsAroundTheExitLeaveItClean) {
  const char* runs_setting = std::getenv("JRN_EXIT_RUNS");
  const int runs = runs_setting && std::atoi(runs_setting) > 0 ? std::atoi(runs_setting) : 3;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> offsets(-400, 1600);
  for (int run = 0; run < runs; ++run) {
    const int offset_ms = offsets(random);
    SCOPED_TRACE("run " + std::to_string(run) + ", answers " + std::to_string(offset_ms) +
                 " ms after the exit");
    auto launcher = StartWithHeld(kKinds[std::size(kKinds) - 1], "run" + std::to_string(run));
    ASSERT_TRUE(launcher);
    const auto pause = std::chrono::milliseconds(std::abs(offset_ms));
    if (offset_ms < 0) {
      server_.ReleaseHeld();
      std::this_thread::sleep_for(pause);
      ASSERT_TRUE(PostExit());
    } else {
      ASSERT_TRUE(PostExit());
      std::this_thread::sleep_for(pause);
      server_.ReleaseHeld();
    }
    ExpectCleanExit(*launcher);
  }
}

}  // namespace
