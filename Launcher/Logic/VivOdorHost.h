// Hosts the game-session plug-in library "libVornUI.so": loads it from the
// executable's folder, hands it the reply callback, the base information
// and the exit handle, sends page messages to it on the pool's worker
// threads, forwards page events, and stops and releases it.
//
// Threads: Load and RunStartSequence on the loader thread; EnqueueMessage
// and PostEvent on any thread; RunStopSequence and destruction on the
// window thread. Once the stop sequence or destruction has begun, no call
// reaches the library any more, and it is released only when no thread is
// inside it. Every wait of the stop is bounded: a call that does not come
// back in time is left running and the library stays loaded for good (it is
// never unmapped under running code).
//
// The exit handle is the host's: a descriptor the plug-in polls, readable
// from SignalExit on (the stop sequence and destruction signal it too,
// before VivOdor_Stop). It is closed with the host, unless a call was left
// running inside the plug-in: then it stays open for the process's life.
#ifndef LAUNCHER_LOGIC_VIVODOR_HOST_H_
#define LAUNCHER_LOGIC_VIVODOR_HOST_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Launcher/Logic/MessageWorkerPool.h"
#include "Launcher/Logic/PluginCallGate.h"
#include "Launcher/Logic/VivOdorExports.h"
#include "Launcher/Logic/VivOdorReplyCallback.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/pollable_event.h"

class VivOdorHost : public MessageWorkerPool {
 public:
  // VivOdor_Stop may flush the plug-in's own work; longer than this and it
  // is taken as hung, so the exit goes on without it.
  static constexpr unsigned kStopCallWaitMs = 5000;
  // A send or event in flight normally returns in milliseconds; one still
  // inside after this is taken as hung and the library is kept.
  static constexpr unsigned kReleaseWaitMs = 3000;

  // What the loader thread hands to the plug-in.
  struct StartInfo {
    VivOdorReplyHandler* reply_handler = nullptr;  // must outlive the stop
    std::string channel;                           // ANSI code page
    std::string version;                           // ANSI code page
    std::function<bool()> is_checking;             // review flag source
  };

  VivOdorHost();  // the library lies in the executable's folder
  explicit VivOdorHost(std::string library_dir);
  ~VivOdorHost() override;

  // Loads the library by absolute path and looks up the five exports.
  // True when all five were found.
  bool Load();
  // Load, VivOdor_Start (when loaded completely), the review flag, then
  // VivOdor_SetBaseInfo (whenever exported; after AwaitReviewFlag, once
  // SetReviewFlag has given the flag).
  void RunStartSequence(const StartInfo& info);
  // The review flag is not settled yet: VivOdor_SetBaseInfo waits for
  // SetReviewFlag, and page messages (SendPageMessage) are held until it
  // has been made. Owner thread, before RunStartSequence.
  void AwaitReviewFlag();
  // A page message for the plug-in: queued for the workers, or held while
  // the base information is awaited. Any thread; never waits for it.
  void SendPageMessage(const std::string& text);
  // A review flag decided after the start: VivOdor_SetBaseInfo again with
  // it, once the first call has been made and when the plug-in has
  // another. Any thread; never waits for another thread's plug-in call.
  void SetReviewFlag(int32_t review);
  // Makes the exit handle readable. Any thread; idempotent.
  void SignalExit() { exit_handle_.Signal(); }
  // The value VivOdor_SetBaseInfo carries: the exit handle's descriptor,
  // all bits set when there is none.
  uint64_t exit_handle() const;
  // VivOdor_PostEvent when exported and the library is still in use.
  void PostEvent(int32_t event, uint64_t value);
  // started = 0, VivOdor_Stop when exported (on a helper thread, waited
  // for at most kStopCallWaitMs), release of the library once no call is
  // inside (waited for at most kReleaseWaitMs). Window thread.
  void RunStopSequence();
  // Shorter bounds, for tests of the stop itself. Before the stop.
  void SetWaitBoundsForTesting(unsigned stop_call_ms, unsigned release_ms, uint32_t workers_ms);

  bool loaded() const { return module_.load() != nullptr; }
  // True once a hung call made the host keep the library for good.
  bool library_kept() const { return library_kept_.load(); }
  bool started() const { return started_.load() != 0; }
  bool has_start() const { return start_.load() != nullptr; }
  bool has_stop() const { return stop_.load() != nullptr; }
  bool has_send() const { return send_.load() != nullptr; }
  bool has_post_event() const { return post_event_.load() != nullptr; }
  bool has_set_base_info() const { return set_base_info_.load() != nullptr; }
  const std::string& library_path() const { return library_path_; }

 protected:
  void HandleMessage(const std::string& text) override;

 private:
  bool LoadInsideGate();
  void SendBaseInfo();
  // Hands the held page messages to the workers, in order.
  void ReleaseHeldMessages();
  // VivOdor_Stop once; false when it did not return within the bound.
  bool CallStopOnce();
  void ReleaseLibrary(unsigned wait_ms);

  std::string library_path_;
  std::atomic<jrn::platform::ModuleHandle> module_{nullptr};
  std::atomic<VivOdor_StartFn> start_{nullptr};
  std::atomic<VivOdor_StopFn> stop_{nullptr};
  std::atomic<VivOdor_SendMsgFn> send_{nullptr};
  std::atomic<VivOdor_PostEventFn> post_event_{nullptr};
  std::atomic<VivOdor_SetBaseInfoFn> set_base_info_{nullptr};
  std::atomic<int32_t> started_{0};
  std::atomic<bool> stop_called_{false};
  std::atomic<VivOdorReplyHandler*> reply_handler_{nullptr};
  std::atomic<bool> library_kept_{false};
  unsigned stop_call_wait_ms_ = kStopCallWaitMs;
  unsigned release_wait_ms_ = kReleaseWaitMs;
  // Shared: a worker left inside the library leaves the gate after the
  // host may have gone.
  std::shared_ptr<PluginCallGate> gate_ = std::make_shared<PluginCallGate>();
  // The base information given and still to give.
  std::mutex base_info_lock_;
  std::string base_channel_;
  std::string base_version_;
  int32_t review_wanted_ = 1;
  std::optional<int32_t> review_sent_;
  bool review_given_later_ = false;
  bool base_info_due_ = false;
  bool base_info_sending_ = false;
  bool awaiting_flag_ = false;
  // Page messages that came before the base information.
  std::mutex held_lock_;
  bool holding_ = false;
  std::vector<std::string> held_;
  jrn::platform::PollableEvent exit_handle_;
};

#endif  // LAUNCHER_LOGIC_VIVODOR_HOST_H_
