// Entry point of the launcher. The start-up and shut-down order lives here;
// every step it calls belongs to the layer that names it.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Common/UI/window_message_loop.h"
#include "Common/Utils/ChannelConfig.h"
#include "Common/Utils/Deployment.h"
#include "Common/Utils/KeptCrashReports.h"
#include "Common/Utils/MiniDump.h"
#include "Common/Utils/UpdateState.h"
#include "Common/Utils/Utils.h"
#include "Launcher/Logic/AppSettings.h"
#include "Launcher/Logic/ErrorBox.h"
#include "Launcher/Logic/ReviewMode.h"
#include "Launcher/Logic/UpdateCheck.h"
#include "Launcher/UI/DlgMain.h"
#include "Launcher/UI/background_threads.h"
#include "Launcher/UI/bridge_origins.h"
#include "Launcher/kit_error_box.h"
#include "Launcher/page_info_event.h"
#include "Launcher/startup_steps.h"
#include "Launcher/update_handover.h"
#include "base/logging.h"
#include "base/logging_file_sink.h"
#include "base/string_conversions.h"
#include "easy_cef/src/jrn_cef.h"
#include "easy_cef/src/main_context.h"
#include "platform/engine/user_agent.h"
#include "platform/http/http_transfer.h"
#include "platform/kit/display_backend.h"
#include "platform/kit/message_loop.h"
#include "platform/kit/skin_archive.h"

using jrn::base::CP_ACP;
using jrn::base::WideToMultiByte;

namespace {

// Before anything else runs, in every process.
const bool g_crash_handler_installed = [] {
  CMiniDump::Install(GetVersion(), GetChannel(), &OnDumpWritten);
  return true;
}();

// The Windows-form command line the launcher's rules read: arguments
// joined by blanks, those holding a blank or a quote put in quotes.
StringW CommandLineText(int argc, char** argv) {
  std::string text;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.find_first_of(" \t\"") != std::string::npos) {
      std::string quoted = "\"";
      for (char c : arg) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
      arg = quoted + "\"";
    }
    if (i) text += ' ';
    text += arg;
  }
  return jrn::base::Utf8ToWide(text);
}

std::string Ansi(const StringW& text) { return WideToMultiByte(text, CP_ACP).str(); }
std::string Utf8(const StringW& text) { return jrn::base::WideToUtf8(text).str(); }

// How long the shut-down waits for the background threads before it ends
// the process without tearing the libraries down.
constexpr int kThreadWaitMs = 3000;

DlgMain* g_main_window = nullptr;

// An update found before the window: the engine and the probe that
// started ahead end, the updater takes over, and the process ends within
// the same bound as the usual shut-down.
int LeaveBeforeWindow(const std::shared_ptr<PageInfoEvent>& page_info_event) {
  page_info_event->Close();
  jrn::easy_cef::Shutdown();
  HandOverToUpdater();
  if (background_threads::WaitAll(kThreadWaitMs)) return 0;
  LOG(INFO) << "Exit without clean-up after the hand-over to the updater";
  jrn::base::LoggingFileSinkWin::Instance()->Finish();
  std::fflush(nullptr);
  std::_Exit(0);
}

// Refusals end the process with 0, as every other path does.
int wWinMain(const jrn::engine::MainArgs& args, const StringW& command_line) {
  // curl_global_init is not thread-safe: before the update check, the
  // channel's request and the probe start their threads.
  jrn::platform::HttpGlobalInit();
  ConnectSettingsToUtilities();
  KitErrorBox error_box;
  SetErrorBox(&error_box);
  // Everything before the window waits for the network within one budget.
  PreWindowNetworkBudget network_budget;

  const bool launcher_process = !IsBrowserSubProcess(command_line);
  if (launcher_process) {
    LOG(INFO) << Ansi(GetExeFileName()) << " Start.";
    TerminateStrayInstance();
    if (!CheckSingleInstance(command_line)) return 0;
    if (!CheckConfigFiles()) return 0;
    // Its request is on its way while the engine starts; the answer is
    // still awaited, and acted on, where it always was.
    BeginUpdateCheck();
  }
  // A build whose engine start crashes or hangs must still be able to
  // update itself: after such a start, or with an update waiting, the
  // answer comes before the engine, whatever the budget.
  std::optional<bool> early_update;
  if (launcher_process) {
    const std::string reason = ReasonToAwaitUpdateFirst();
    if (!reason.empty()) {
      LOG(INFO) << "Waiting for the update answer before the engine starts: " << reason;
      early_update = AwaitUpdateAnswer();
      LOG(INFO) << "Update answer before the engine: " << (*early_update ? "update" : "none");
      if (*early_update && !AnnouncedUpdatePutOff()) {
        HandOverToUpdater();
        return 0;
      }
    }
    update_state::MarkStartPending(Utf8(GetVersion()));
    // The channel's request shares the update check's round trips instead
    // of following them; its answer is still taken after the update's.
    ChannelConfig::BeginFetch();
  }

  // The engine starts before the network checks and works beside them: its
  // web and network processes, the web client's certificate check and the
  // Last-Modified probe cost more than the checks, and none of it is seen
  // or decides anything before the window.
  const bool high_dpi = CSystemSize::IsLargeScreen();
  const StringA cache_dir = GetHtmlCacheDir();
  auto* context = jrn::easy_cef::MainContext::Get();
  const bool browser_process =
      context->ExecuteProcess(args, high_dpi, cache_dir.str(), "", "", "");
  bool engine_started = false;
  auto page_info_event = std::make_shared<PageInfoEvent>();
  if (browser_process) {
    const std::string main_url = jrn::base::WideToUtf8(GetMainUrl()).str();
    jrn::easy_cef::SetBridgeOrigins(
        TrustedBridgeOrigins(GetDeployment(), main_url, IsTestMode()),
        TrustedBridgeTopOrigins(GetDeployment(), main_url, IsTestMode()));
    jrn::easy_cef::SetWebsiteDataFolder(GetWebsiteDataDir());
    engine_started = jrn::easy_cef::Initialize(kUserAgent, high_dpi, "debug.log");
    if (engine_started) {
      jrn::easy_cef::Prewarm(main_url);
      // The server sees one agent from us: the browsers' header form.
      const std::string user_agent = jrn::engine::UserAgentHeaderValue(kUserAgent);
      background_threads::Start("Last-Modified probe", [user_agent, page_info_event] {
        LastModifiedProbe(user_agent, page_info_event);
      });
      LOG(INFO) << "Engine started ahead of the checks";
    }
  }

  if (launcher_process) {
    const bool update = early_update ? false : CheckForUpdate();
    if (update && !AnnouncedUpdatePutOff()) {
      // No window was shown; what started ahead goes with the launcher.
      return LeaveBeforeWindow(page_info_event);
    }
    // What is left of the budget goes to the channel's answer; without it
    // the launcher starts in the provisional mode (in review).
    const bool in_review = ChannelConfig::IsChecking();
    if (ChannelConfig::HasAnswer()) {
      review_mode::Set(in_review);
      LOG(INFO) << "Review mode " << (in_review ? 1 : 0);
    } else {
      LOG(INFO) << "Review mode 1 (provisional until the channel answers)";
    }
  }
  if (!browser_process) return 0;
  if (!engine_started) {
    ShowErrorBox(StringW(u"初始化CEF失败！"), StringW(u"错误"));
    return 0;
  }
  background_threads::Start("logging set-up", [] { InitLogging(); });

  std::string skin_error;
  if (!jrn::kit::InitWindowThread() || !jrn::kit::LoadSkinArchiveFromResource(&skin_error)) {
    LOG(ERROR) << "Window kit unavailable: " << skin_error;
  }
  InitConfigPaths();
  int width = 0, height = 0;
  bool small_screen = false;
  GetWindowSize(width, height, small_screen);
  LOG(INFO) << "SmallScreen: " << (small_screen ? 1 : 0) << ", width: " << width
            << ",height: " << height;

  using namespace jrn::kit;
  g_main_window = new DlgMain(page_info_event, [] { return PageLastModified().str(); });
  const HWND window = g_main_window->Create(nullptr,
                                            GetDescription(review_mode::InReview()).c_str(),
                                            WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 0, 600, 400);
  if (window) {
    if (small_screen) g_main_window->SetMinInfo(1200, 650);
    DlgMain::OnWindowSize(width, height);
    g_main_window->CenterWindow();
    g_main_window->ShowWindow(true, true);
    g_main_window->SetStyle(g_main_window->GetStyle() | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    LOG(INFO) << "main window shown";
    update_state::MarkStarted(Utf8(GetVersion()));
    // Reports an earlier run could not send go now, after the window.
    StartReporterForKeptReports();
  } else {
    // No window whose closing would end the loop: leave through the
    // shut-down order at once.
    LOG(ERROR) << "Main window not created: " << g_main_window->last_error();
    std::fprintf(stderr, "DovuVuzi: the main window could not be created (%s)\n",
                 g_main_window->last_error().c_str());
  }
  LOG(INFO) << "Initalize Channel: " << Ansi(GetChannel()) << ", Version: " << Ansi(GetVersion());
  AllowActivationMessage(window);
  if (window) {
    // Answers that missed the budget are applied when they come.
    SetLateUpdateHandler([window] { PostMessage(window, DlgMain::WM_LATE_UPDATE, 0, 0); });
    background_threads::Start("channel answer", [window] {
      AwaitChannelAnswer(window, DlgMain::WM_CHANNEL_ANSWER);
    });
    RunWindowMessageLoop();
  }

  // Shut-down, in order.
  SetLateUpdateHandler(nullptr);
  page_info_event->Close();
  jrn::easy_cef::Shutdown();
  const bool hand_over = g_main_window->update_install_asked();
  delete g_main_window;
  g_main_window = nullptr;
  // The page asked for the waiting update: the window has closed through
  // the usual exit order, and the engine is down.
  if (hand_over) HandOverToUpdater();
  // The start-up threads, the plug-in loader and the HttpDNS check use
  // libcurl and the process's statics: none may be inside them when they go.
  const bool threads_done = background_threads::WaitAll(kThreadWaitMs) &&
                            network_budget.WaitForRequests(kThreadWaitMs);
  if (threads_done) jrn::platform::HttpGlobalCleanup();
  SignalMiniRunnerExit();
  LOG(INFO) << Ansi(GetExeFileName()) << " Exit.";
  if (!threads_done) {
    // A slow network still holds a thread inside libcurl: end the process
    // without tearing anything down under it.
    std::string names;
    for (const std::string& name : background_threads::Running()) names += " [" + name + "]";
    LOG(INFO) << "Exit without clean-up; still running:" << names;
    jrn::base::LoggingFileSinkWin::Instance()->Finish();
    std::fflush(nullptr);
    std::_Exit(0);
  }
  CMiniDump::Uninstall();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any GTK call: on a Wayland session the windows need XWayland.
  if (jrn::kit::SelectDisplayBackend([](bool error, const std::string& line) {
        LOG_LEVEL(error ? jrn::base::LS_ERROR : jrn::base::LS_INFO) << line;
      }) == jrn::kit::DisplayBackend::kNoX11OnWayland)
    return 0;
  const jrn::engine::MainArgs args{argc, argv};
  return wWinMain(args, CommandLineText(argc, argv));
}
