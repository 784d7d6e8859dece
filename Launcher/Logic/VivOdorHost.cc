#include "Launcher/Logic/VivOdorHost.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/logging.h"
#include "platform/os/crash_signals.h"
#include "platform/os/last_error.h"
#include "platform/os/module_path.h"

namespace {

std::atomic<long> g_send_msg_count{0};

template <typename Fn>
Fn Lookup(jrn::platform::ModuleHandle module, const char* name) {
  return reinterpret_cast<Fn>(jrn::platform::GetProcAddress(module, name));
}

}  // namespace

VivOdorHost::VivOdorHost() : VivOdorHost(jrn::platform::ExecutableDir()) {}

VivOdorHost::VivOdorHost(std::string library_dir)
    : library_path_(std::move(library_dir) + "/" + kVivOdorLibraryName) {
  if (exit_handle_.fd() < 0)
    LOG(ERROR) << "VivOdorHost: no exit handle for the plug-in: " << std::strerror(errno);
}

VivOdorHost::~VivOdorHost() {
  exit_handle_.Signal();
  // Workers first: none may reach HandleMessage of a half-destroyed host.
  // One left inside the library has already had its time.
  const bool workers_done = StopWorkers();
  gate_->Close();
  // A started library still runs threads of its own; unmapping it under
  // them would crash, so one the stop sequence missed is stopped first.
  if (started_.exchange(0)) CallStopOnce();
  ReleaseLibrary(workers_done ? release_wait_ms_ : 0);
  if (VivOdorReplyHandler* handler = reply_handler_.exchange(nullptr))
    UnregisterReplyHandler(handler);
  // A call left inside may still poll the handle; its number must not
  // come back as another file under it.
  if (library_kept_.load()) exit_handle_.KeepOpenForever();
}

uint64_t VivOdorHost::exit_handle() const {
  const int fd = exit_handle_.fd();
  return fd >= 0 ? static_cast<uint64_t>(fd) : ~uint64_t{0};
}

bool VivOdorHost::Load() {
  PluginCall call(*gate_, "load");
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
    PluginCall call(*gate_, "VivOdor_Start");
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
  const int32_t review = info.is_checking && info.is_checking() ? 1 : 0;
  {
    std::lock_guard<std::mutex> hold(base_info_lock_);
    base_channel_ = info.channel;
    base_version_ = info.version;
    if (!review_given_later_) review_wanted_ = review;
    base_info_due_ = true;
  }
  SendBaseInfo();
}

void VivOdorHost::AwaitReviewFlag() {
  {
    std::lock_guard<std::mutex> hold(base_info_lock_);
    awaiting_flag_ = true;
  }
  std::lock_guard<std::mutex> hold(held_lock_);
  holding_ = true;
}

void VivOdorHost::SendPageMessage(const std::string& text) {
  std::lock_guard<std::mutex> hold(held_lock_);
  if (holding_) {
    held_.push_back(text);
    return;
  }
  EnqueueMessage(text);
}

void VivOdorHost::ReleaseHeldMessages() {
  std::lock_guard<std::mutex> hold(held_lock_);
  if (!holding_) return;
  holding_ = false;
  if (!held_.empty()) {
    LOG(INFO) << "VivOdorHost: " << held_.size()
              << " page message(s) held until VivOdor_SetBaseInfo go to the plug-in";
  }
  // Under the lock: a message sent meanwhile comes after these.
  for (const std::string& text : held_) EnqueueMessage(text);
  held_.clear();
}

void VivOdorHost::SetReviewFlag(int32_t review) {
  {
    std::lock_guard<std::mutex> hold(base_info_lock_);
    review_wanted_ = review;
    review_given_later_ = true;
  }
  SendBaseInfo();
}

// One thread sends at a time, until the plug-in has the flag last wanted:
// an older flag never arrives after a newer one, and no caller waits for
// another's plug-in call.
void VivOdorHost::SendBaseInfo() {
  std::unique_lock<std::mutex> hold(base_info_lock_);
  if (base_info_sending_ || !base_info_due_ || (awaiting_flag_ && !review_given_later_)) return;
  base_info_sending_ = true;
  while (!review_sent_ || *review_sent_ != review_wanted_) {
    const int32_t review = review_wanted_;
    const std::string channel = base_channel_;
    const std::string version = base_version_;
    hold.unlock();
    {
      PluginCall call(*gate_, "VivOdor_SetBaseInfo");
      VivOdor_SetBaseInfoFn set_base_info = set_base_info_.load();
      if (call.entered() && set_base_info) {
        set_base_info(channel.c_str(), static_cast<int32_t>(channel.size()), version.c_str(),
                      static_cast<int32_t>(version.size()), exit_handle(), review);
      }
    }
    hold.lock();
    review_sent_ = review;
  }
  base_info_sending_ = false;
  hold.unlock();
  ReleaseHeldMessages();
}

void VivOdorHost::PostEvent(int32_t event, uint64_t value) {
  PluginCall call(*gate_, "VivOdor_PostEvent");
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
    // Locals only from the send on: a send that hangs past the stop's
    // bound comes back (if ever) after the host is gone.
    std::shared_ptr<PluginCallGate> gate = gate_;
    PluginCall call(*gate, "VivOdor_SendMsg");
    VivOdor_SendMsgFn send = send_.load();
    if (call.entered() && send) {
      OutsideCall outside;
      send(PLUGIN_MSG_PAGE, text.c_str(), static_cast<int32_t>(text.size()));
      return;
    }
  }
  LOG(INFO) << "UnHandle Msg: " << text;
}

void VivOdorHost::SetWaitBoundsForTesting(unsigned stop_call_ms, unsigned release_ms,
                                          uint32_t workers_ms) {
  stop_call_wait_ms_ = stop_call_ms;
  release_wait_ms_ = release_ms;
  SetStopWaitForTesting(workers_ms);
}

void VivOdorHost::RunStopSequence() {
  // Before Stop: a plug-in's own threads may be waiting for it to finish.
  exit_handle_.Signal();
  started_.store(0);
  gate_->Close();
  {
    std::lock_guard<std::mutex> hold(held_lock_);
    if (!held_.empty()) {
      LOG(INFO) << "VivOdorHost: " << held_.size()
                << " page message(s) dropped, the exit came before VivOdor_SetBaseInfo";
    }
    held_.clear();
    holding_ = false;
  }
  // Like the original, Stop may overlap a send that is still running; a
  // plug-in that blocks in a send until told to stop is released by it.
  CallStopOnce();
  ReleaseLibrary(release_wait_ms_);
  // A VivOdor_Start that was running when the stop began set the flag
  // again; it has returned by now (or the library was kept).
  started_.store(0);
  if (VivOdorReplyHandler* handler = reply_handler_.exchange(nullptr))
    UnregisterReplyHandler(handler);
}

bool VivOdorHost::CallStopOnce() {
  VivOdor_StopFn stop = stop_.load();
  if (!stop || !module_.load() || stop_called_.exchange(true)) return true;
  // On a helper thread, so a Stop that never returns cannot hold the exit.
  // What the helper touches after Stop is its own shared record.
  struct Done {
    std::mutex lock;
    std::condition_variable returned;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  std::thread helper;
  try {
    helper = std::thread([stop, done] {
      jrn::platform::EnsureCrashStackForThisThread();
      stop();
      std::lock_guard<std::mutex> hold(done->lock);
      done->done = true;
      done->returned.notify_all();
    });
  } catch (const std::system_error&) {
    stop();
    return true;
  }
  bool returned;
  {
    std::unique_lock<std::mutex> hold(done->lock);
    returned = done->returned.wait_for(hold, std::chrono::milliseconds(stop_call_wait_ms_),
                                       [&] { return done->done; });
  }
  if (returned) {
    helper.join();
    return true;
  }
  helper.detach();
  library_kept_.store(true);
  LOG(ERROR) << "VivOdorHost: VivOdor_Stop has not returned after " << stop_call_wait_ms_
             << " ms; left running, " << kVivOdorLibraryName << " stays loaded";
  return false;
}

void VivOdorHost::ReleaseLibrary(unsigned wait_ms) {
  if (library_kept_.load() || !module_.load()) return;
  if (!gate_->WaitIdle(wait_ms)) {
    library_kept_.store(true);
    LOG(ERROR) << "VivOdorHost: still inside the plug-in after " << wait_ms
               << " ms: " << gate_->Inside() << "; " << kVivOdorLibraryName
               << " stays loaded";
    return;
  }
  jrn::platform::ModuleHandle module = module_.exchange(nullptr);
  if (module) {
    jrn::platform::FreeLibrary(module);
    LOG(INFO) << "VivOdorHost: " << kVivOdorLibraryName << " released";
  }
}
