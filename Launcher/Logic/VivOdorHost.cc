#include "Launcher/Logic/VivOdorHost.h"

#include "base/logging.h"
#include "platform/os/last_error.h"
#include "platform/os/module_path.h"

namespace {

std::atomic<long> g_send_msg_count{0};
constexpr unsigned kReleaseWaitSliceMs = 1000;

template <typename Fn>
Fn Lookup(jrn::platform::ModuleHandle module, const char* name) {
  return reinterpret_cast<Fn>(jrn::platform::GetProcAddress(module, name));
}

}  // namespace

VivOdorHost::VivOdorHost() : VivOdorHost(jrn::platform::ExecutableDir()) {}

VivOdorHost::VivOdorHost(std::string library_dir)
    : library_path_(std::move(library_dir) + "/" + kVivOdorLibraryName) {}

VivOdorHost::~VivOdorHost() {
  // Workers first: none may reach HandleMessage of a half-destroyed host.
  StopWorkers();
  gate_.Close();
  // A started library still runs threads of its own; unmapping it under
  // them would crash, so one the stop sequence missed is stopped first.
  VivOdor_StopFn stop = stop_.load();
  if (started_.exchange(0) && stop && module_.load() &&
      !stop_called_.exchange(true)) {
    stop();
  }
  ReleaseLibrary();
  if (VivOdorReplyHandler* handler = reply_handler_.exchange(nullptr))
    UnregisterReplyHandler(handler);
}

bool VivOdorHost::Load() {
  PluginCall call(gate_);
  if (!call.entered()) return false;
  return LoadInsideGate();
}

bool VivOdorHost::LoadInsideGate() {
  jrn::platform::ModuleHandle module = module_.load();
  if (!module) {
    module = jrn::platform::LoadLibrary(library_path_);
    if (!module) {
      unsigned long error = jrn::platform::GetLastError();
      LOG(INFO) << "InitVivOdorUI GLE: " << error << " "
                << jrn::platform::LastLibraryError();
      return false;
    }
    module_.store(module);
  }
  start_.store(Lookup<VivOdor_StartFn>(module, "VivOdor_Start"));
  stop_.store(Lookup<VivOdor_StopFn>(module, "VivOdor_Stop"));
  send_.store(Lookup<VivOdor_SendMsgFn>(module, "VivOdor_SendMsg"));
  post_event_.store(Lookup<VivOdor_PostEventFn>(module, "VivOdor_PostEvent"));
  set_base_info_.store(
      Lookup<VivOdor_SetBaseInfoFn>(module, "VivOdor_SetBaseInfo"));
  if (start_.load() && stop_.load() && send_.load() && post_event_.load() &&
      set_base_info_.load()) {
    return true;
  }
  LOG(INFO) << "InitVivOdorUI GetProcAddress Error: "
            << jrn::platform::GetLastError();
  return false;
}

void VivOdorHost::RunStartSequence(const StartInfo& info) {
  bool loaded_all = Load();
  if (loaded_all) {
    PluginCall call(gate_);
    VivOdor_StartFn start = start_.load();
    if (call.entered() && start) {
      if (info.reply_handler) {
        RegisterReplyHandler(info.reply_handler);
        reply_handler_.store(info.reply_handler);
      }
      start(&VivOdorReplyCallback, ReplyUserValue(info.reply_handler));
      started_.store(1);
    }
  }
  // May run the channel-configuration request: outside the gate, so a stop
  // sequence does not wait for the network.
  int32_t review = info.is_checking && info.is_checking() ? 1 : 0;
  PluginCall call(gate_);
  VivOdor_SetBaseInfoFn set_base_info = set_base_info_.load();
  if (call.entered() && set_base_info) {
    set_base_info(info.channel.c_str(),
                  static_cast<int32_t>(info.channel.size()),
                  info.version.c_str(),
                  static_cast<int32_t>(info.version.size()), info.exit_event,
                  review);
  }
}

void VivOdorHost::PostEvent(int32_t event, uint64_t value) {
  PluginCall call(gate_);
  if (!call.entered()) return;
  if (VivOdor_PostEventFn post_event = post_event_.load())
    post_event(event, value);
}

void VivOdorHost::HandleMessage(const std::string& text) {
  if (jrn::base::MinLogLevel() <= jrn::base::LS_INFO) {
    long count = ++g_send_msg_count;
    LOG(INFO) << "Send Msg Count " << count;
  }
  {
    PluginCall call(gate_);
    VivOdor_SendMsgFn send = send_.load();
    if (call.entered() && send) {
      send(PLUGIN_MSG_PAGE, text.c_str(), static_cast<int32_t>(text.size()));
      return;
    }
  }
  LOG(INFO) << "UnHandle Msg: " << text;
}

void VivOdorHost::RunStopSequence() {
  started_.store(0);
  gate_.Close();
  // Like the original, Stop may overlap a send that is still running; a
  // plug-in that blocks in a send until told to stop is released by it.
  VivOdor_StopFn stop = stop_.load();
  if (stop && module_.load() && !stop_called_.exchange(true)) stop();
  ReleaseLibrary();
  // A VivOdor_Start that was running when the stop began set the flag
  // again; it has returned by now.
  started_.store(0);
  if (VivOdorReplyHandler* handler = reply_handler_.exchange(nullptr))
    UnregisterReplyHandler(handler);
}

void VivOdorHost::ReleaseLibrary() {
  gate_.WaitIdle(kReleaseWaitSliceMs, [](int inside) {
    LOG(INFO) << "VivOdorHost: waiting for " << inside
              << " plug-in call(s) before release";
  });
  jrn::platform::ModuleHandle module = module_.exchange(nullptr);
  if (module) jrn::platform::FreeLibrary(module);
}
