// The crash reporter: started by the crash handler with the crashed
// executable's file name, it shows what happened and, when the user agrees
// (or chose to always send), sends the dump to the platform's crash
// collector. A report that cannot go now waits beside its dump for the
// next start; the launcher starts the reporter with "--send-kept" then.
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "BugReport/program/launcher_restart.h"
#include "BugReport/program/report_window.h"
#include "BugReport/report_fields.h"
#include "BugReport/report_sender.h"
#include "BugReport/reporter_args.h"
#include "BugReport/reporter_settings.h"
#include "Common/Utils/Deployment.h"
#include "base/logging.h"
#include "base/logging_file_sink.h"
#include "base/string_conversions.h"
#include "base/user_data_dir.h"
#include "platform/http/http_transfer.h"
#include "platform/kit/message_loop.h"
#include "platform/kit/skin_archive.h"
#include "platform/kit/text.h"
#include "platform/os/module_path.h"

namespace {

using namespace jrn::bugreport;

// The send worker posts this to the window thread so the message loop in AskAndSend ends once the
// upload is over.
constexpr jrn::kit::UINT kSentMessage = 0x8000 + 12;  // WM_APP + 12

// Gathers what the sender needs, once per run; when the installed executable cannot be stat'ed,
// installed_modified stays 0 and FieldsFor then sends no build id.
SenderContext MakeContext(const std::string& program_dir, const std::string& executable) {
  SenderContext context;
  context.dumps_folder = DumpsFolderOf(jrn::base::UserDataDirFor(program_dir));
  context.upload_url = GetDeployment().crash_upload_url.str();
  context.product = executable;
  const std::string installed = program_dir + "/" + executable;
  context.installed_build_id = ReadElfBuildId(installed);
  struct stat st;
  if (stat(installed.c_str(), &st) == 0) context.installed_modified = st.st_mtime;
  context.client_id = settings::ClientId();
  context.os = DescribeSystem();
  return context;
}

// Trims the dumps folder to the caps, sparing |keep| (the dump just found), and logs each removed
// path; kMaxKeptBytes >> 20 shows the byte cap in MiB.
void ApplyCaps(const SenderContext& context, const std::string& keep) {
  for (const std::string& path :
       EnforceCaps(context.dumps_folder, kMaxKeptDumps, kMaxKeptBytes, keep))
    LOG(INFO) << "Crash report: " << path << " removed (at most " << kMaxKeptDumps
              << " dumps and " << (kMaxKeptBytes >> 20) << " MiB are kept)";
}

void Queue(const StoredDump& dump, const std::string& comment) {
  ReportNote note;
  note.comment = comment;
  note.chosen_at = static_cast<int64_t>(std::time(nullptr));
  // If the note is not written the dump stays unqueued, so a SendKept call without |everything|
  // passes over it.
  if (!WriteNote(dump.path, note))
    LOG(ERROR) << "Crash report: the choice to send " << dump.file_name << " was not saved";
}

// The window's run; true when the user left "Restart" checked.
bool AskAndSend(const SenderContext& context, const StoredDump& dump) {
  std::thread worker;
  std::atomic<bool> cancel{false};
  ReportWindow* window = nullptr;
  ReportWindow::Actions actions;
  // Runs on the window thread. It stores the always-send choice and queues the dump with the
  // comment. It then sends the queued dumps on a worker so the window keeps handling messages, and
  // the worker's message ends the loop below.
  actions.send = [&] {
    LOG(INFO) << "Crash report: send pressed";
    settings::SetAlwaysSend(window->AlwaysSendChecked());
    Queue(dump, window->Comment());
    const jrn::kit::HWND hwnd = window->GetHWND();
    worker = std::thread([&context, &cancel, hwnd] {
      SendKept(context, false, &cancel);
      jrn::kit::PostMessage(hwnd, kSentMessage, 0, 0);
    });
  };
  actions.dont_send = [&] {
    LOG(INFO) << "Crash report: don't send pressed; " << dump.file_name << " removed";
    // Deletes the dump and its note before quitting, so no later start sends it.
    RemoveReport(dump.path);
    jrn::kit::PostQuitMessage(0);
  };
  actions.close = [&] {
    // No note is written, so the dump remains unqueued.
    LOG(INFO) << "Crash report: closed without a choice; " << dump.file_name << " kept";
    jrn::kit::PostQuitMessage(0);
  };
  window = new ReportWindow(context.product, dump.size, settings::AlwaysSend(), actions);
  const jrn::kit::HWND hwnd = window->Create(
      nullptr, jrn::kit::ToUtf16(context.product + " crash report"),
      jrn::kit::WS_VISIBLE | jrn::kit::WS_OVERLAPPEDWINDOW, 0);
  if (!hwnd) {
    LOG(ERROR) << "Crash report: no window (" << window->last_error() << "); "
               << dump.file_name << " kept";
    delete window;
    return false;
  }
  window->CenterWindow();
  window->ShowWindow(true, true);
  LOG(INFO) << "Crash report: window shown for " << dump.file_name;
  jrn::kit::MSG msg;
  // Ends on the worker's kSentMessage, or when a quit message makes GetMessage return false.
  while (jrn::kit::GetMessage(&msg)) {
    if (msg.message == kSentMessage) break;
    jrn::kit::DispatchMessage(msg);
  }
  // The worker holds references to |context| and |cancel|, so it must be joined before this
  // function returns.
  if (worker.joinable()) worker.join();
  const bool restart = window->RestartChecked();
  window->ShowWindow(false, false);
  return restart;
}

}  // namespace

int main(int argc, char** argv) {
  // Ignoring SIGPIPE keeps a peer that closes the upload connection from killing the process; the
  // write fails instead.
  std::signal(SIGPIPE, SIG_IGN);
  jrn::base::AddLogSink(jrn::base::LoggingFileSinkWin::Instance(), jrn::base::LS_INFO);
  const std::vector<std::string> argv_list(argv, argv + argc);
  ReporterArgs args;
  std::string error;
  if (!ParseReporterArgs(argv_list, &args, &error)) {
    LOG(ERROR) << "Crash report: " << error;
    jrn::base::LoggingFileSinkWin::Instance()->Finish();
    // Exit status 2 marks unusable arguments; every other run returns 0.
    return 2;
  }
  LOG(INFO) << "Crash report: started for " << args.executable
            << (args.send_kept ? " (reports kept from earlier runs)" : "");
  const std::string program_dir = jrn::platform::ExecutableDir();
  // The administrator's deployment file is the launcher's.
  UseDeploymentOfProgram(jrn::base::Utf8ToWide(args.executable));
  jrn::platform::HttpGlobalInit();
  const SenderContext context = MakeContext(program_dir, args.executable);

  StoredDump dump;
  // With "--send-kept" no fresh dump is looked for; otherwise the newest unqueued dump of this
  // executable is the one to ask about.
  const bool fresh = !args.send_kept && FindNewDump(context.dumps_folder, args.executable, &dump);
  // The caps run before any sending; the fresh dump is spared, and when there is none nothing is
  // spared.
  ApplyCaps(context, fresh ? dump.path : std::string());
  bool restart = false;
  if (!fresh) {
    if (!args.send_kept) LOG(WARNING) << "Crash report: no new dump of " << args.executable;
    // There is nothing new to ask about, so only queued dumps go, or every kept dump when the user
    // chose to always send.
    SendKept(context, settings::AlwaysSend());
  } else if (settings::AlwaysSend()) {
    LOG(INFO) << "Crash report: sending " << dump.file_name << " without asking (always send)";
    Queue(dump, std::string());
    SendKept(context, false);
    // Without a window the Restart box cannot be unchecked, so in this case the launcher is always
    // restarted.
    restart = true;
  } else {
    std::string skin_error;
    // Without a display or the skin, the dump stays on disk without a note and the launcher is not
    // restarted.
    if (jrn::kit::InitWindowThread() && jrn::kit::LoadSkinArchiveFromResource(&skin_error)) {
      restart = AskAndSend(context, dump);
    } else {
      LOG(WARNING) << "Crash report: no display or skin (" << skin_error << "); "
                   << dump.file_name << " kept";
    }
  }
  if (restart) RestartLauncher(program_dir, args.executable);
  LOG(INFO) << "Crash report: done";
  jrn::base::LoggingFileSinkWin::Instance()->Finish();
  return 0;
}
