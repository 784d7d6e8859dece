#include "Launcher/Logic/MessageWorkerPool.h"

#include "base/logging.h"
#include "platform/os/crash_signals.h"

namespace {
constexpr uintptr_t kStopKey = 0;
constexpr uintptr_t kMessageKey = 1;
constexpr uint32_t kWaitSliceMs = 1000;
}  // namespace

MessageWorkerPool::MessageWorkerPool()
    : port_(std::make_unique<jrn::platform::CompletionPort>()) {
  for (int i = 0; i < worker_count_; ++i) {
    if (!workers_.Start([this] { WorkerLoop(); })) {
      LOG(ERROR) << "MessageWorkerPool: worker thread not started";
    }
  }
}

MessageWorkerPool::~MessageWorkerPool() { StopWorkers(); }

void MessageWorkerPool::EnqueueMessage(const std::string& text) {
  std::lock_guard<std::mutex> hold(lock_);
  queue_.push_back(text);
  port_->Post(0, kMessageKey, nullptr);
}

void MessageWorkerPool::StopWorkers() {
  if (workers_ended_) return;
  stop_event_.store(true);
  for (size_t i = 0; i < workers_.size(); ++i) port_->Post(0, kStopKey, nullptr);
  while (!workers_.WaitAll(kWaitSliceMs)) {
    port_->Post(0, kStopKey, nullptr);
  }
  workers_.Close();
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.clear();
  }
  port_->Close();
  workers_ended_ = true;
}

void MessageWorkerPool::WorkerLoop() {
  // The plug-in's code runs here: a stack overflow in it still gets a dump.
  jrn::platform::EnsureCrashStackForThisThread();
  for (;;) {
    jrn::platform::CompletionPacket packet;
    if (!port_->Get(&packet, jrn::platform::INFINITE)) return;
    if (packet.key == kStopKey) return;
    if (stop_event_.load()) continue;
    std::string text;
    bool taken = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!queue_.empty()) {
        text = std::move(queue_.front());
        queue_.pop_front();
        taken = true;
      }
    }
    if (taken) HandleMessage(text);
  }
}
