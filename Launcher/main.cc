// Entry point of the launcher. The start-up and shut-down order lives here;
// every step it calls belongs to the layer that names it.
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "Common/Utils/MiniDump.h"
#include "Common/Utils/Utils.h"
#include "Launcher/Logic/AppSettings.h"
#include "Launcher/Logic/ErrorBox.h"
#include "Launcher/Logic/UpdateCheck.h"
#include "Launcher/kit_error_box.h"
#include "Launcher/page_info_event.h"
#include "Launcher/startup_steps.h"
#include "base/logging.h"
#include "base/string_conversions.h"
#include "easy_cef/src/main_context.h"
#include "platform/http/http_transfer.h"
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

// Refusals end the process with 0, as every other path does.
int wWinMain(const jrn::engine::MainArgs& args, const StringW& command_line) {
  KitErrorBox error_box;
  SetErrorBox(&error_box);

  if (!IsBrowserSubProcess(command_line)) {
    LOG(INFO) << Ansi(GetExeFileName()) << " Start.";
    TerminateStrayInstance();
    if (!CheckSingleInstance(command_line)) return 0;
    if (!CheckConfigFiles()) return 0;
    if (CheckForUpdate()) {
      StartUpdater();
      return 0;
    }
  }

  const bool high_dpi = CSystemSize::IsLargeScreen();
  const StringA cache_dir = GetHtmlCacheDir();
  auto* context = jrn::easy_cef::MainContext::Get();
  if (!context->ExecuteProcess(args, high_dpi, cache_dir.str(), "", "", "")) return 0;

  if (!context->Initialize(kUserAgent, "debug.log")) {
    ShowErrorBox(StringW(u"初始化CEF失败！"), StringW(u"错误"));
    return 0;
  }
  auto page_info_event = std::make_shared<PageInfoEvent>();
  std::thread(LastModifiedProbe, std::string(kUserAgent), page_info_event).detach();
  std::thread(InitLogging).detach();
  jrn::platform::HttpGlobalInit();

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

  // The main window is not part of this build: its creation fails, and
  // with no window whose closing would end the loop the launcher leaves
  // at once through the shut-down order.
  std::fprintf(stderr, "%s\n",
               "DovuVuzi: start-up checks passed; the main window is not built yet, "
               "so the launcher stops here.");
  LOG(INFO) << "Initalize Channel: " << Ansi(GetChannel()) << ", Version: " << Ansi(GetVersion());

  page_info_event->Close();
  context->Shutdown();
  jrn::platform::HttpGlobalCleanup();
  SignalMiniRunnerExit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const jrn::engine::MainArgs args{argc, argv};
  return wWinMain(args, CommandLineText(argc, argv));
}
