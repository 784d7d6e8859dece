/*
 * Runs kWorkerCount threads that block on one completion port. EnqueueMessage queues text and
 * posts a message packet, and each packet lets one worker pop the queue front into HandleMessage.
 * Port, queue and flags sit in a Shared object that each worker holds by shared_ptr, so it
 * outlives the pool for a worker that is left behind. StopWorkers sets the stop flag, posts stop
 * packets and waits until each worker clears its running flag.
 */
#include "Launcher/Logic/MessageWorkerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "base/logging.h"
#include "platform/os/completion_port.h"
#include "platform/os/crash_signals.h"

namespace {
constexpr uintptr_t kStopKey = 0;
constexpr uintptr_t kMessageKey = 1;
constexpr uint32_t kWaitSliceMs = 1000;
}  // namespace

struct MessageWorkerPool::Shared {
  jrn::platform::CompletionPort port;
  std::atomic<bool> stop_event{false};
  std::mutex lock;  // guards everything below
  std::condition_variable worker_ended;
  std::deque<std::string> queue;
  struct Worker {
    bool running = false;
    bool outside = false;
  };
  Worker workers[kWorkerCount];
};

namespace {
// The shared state and slot of the worker running on this thread; set by
// WorkerLoop for its own thread only.
thread_local void* t_shared = nullptr;
thread_local int t_index = -1;
}  // namespace

MessageWorkerPool::MessageWorkerPool() : shared_(std::make_shared<Shared>()) {
  for (int i = 0; i < kWorkerCount; ++i) {
    {
      std::lock_guard<std::mutex> hold(shared_->lock);
      // Marked running before the thread exists, so a stop that begins before the thread first
      // runs still waits for it.
      shared_->workers[i].running = true;
    }
    try {
      threads_.emplace_back(&MessageWorkerPool::WorkerLoop, shared_, this, i);
    } catch (const std::system_error&) {
      // Not joinable, so the stop skips this slot, and the cleared flag keeps it out of the wait.
      threads_.emplace_back();  // keeps threads_[i] the thread of workers[i]
      std::lock_guard<std::mutex> hold(shared_->lock);
      shared_->workers[i].running = false;
      LOG(ERROR) << "MessageWorkerPool: worker thread not started";
    }
  }
}

MessageWorkerPool::~MessageWorkerPool() { StopWorkers(); }

void MessageWorkerPool::EnqueueMessage(const std::string& text) {
  std::lock_guard<std::mutex> hold(shared_->lock);
  shared_->queue.push_back(text);
  // Pushed before posting, under the lock, so a worker woken by this packet finds a message to
  // take.
  shared_->port.Post(0, kMessageKey, nullptr);
}

bool MessageWorkerPool::IsStopping() const { return shared_->stop_event.load(); }

MessageWorkerPool::OutsideCall::OutsideCall() {
  auto* shared = static_cast<Shared*>(t_shared);
  if (!shared) return;
  std::lock_guard<std::mutex> hold(shared->lock);
  shared->workers[t_index].outside = true;
}

MessageWorkerPool::OutsideCall::~OutsideCall() {
  auto* shared = static_cast<Shared*>(t_shared);
  if (!shared) return;
  std::lock_guard<std::mutex> hold(shared->lock);
  shared->workers[t_index].outside = false;
}

bool MessageWorkerPool::StopWorkers() {
  // A second call only repeats the first result.
  if (workers_ended_) return !workers_left_;
  Shared& shared = *shared_;
  shared.stop_event.store(true);
  // One stop packet per slot, including slots whose thread never started; each worker leaves on
  // the first one it takes.
  for (size_t i = 0; i < threads_.size(); ++i) shared.port.Post(0, kStopKey, nullptr);

  const auto started = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> hold(shared.lock);
  auto count = [&](bool outside_only) {
    int n = 0;
    for (const Shared::Worker& w : shared.workers)
      if (w.running && (!outside_only || w.outside)) ++n;
    return n;
  };
  // With the default 2000 ms, a worker inside an OutsideCall keeps the stop waiting 1000 ms, then
  // 1000 ms more up to the bound, and is then left behind. A worker in pool code keeps the wait
  // going past the bound, in 1000 ms slices.
  const auto bound = started + std::chrono::milliseconds(stop_wait_ms_);
  while (count(false) > 0) {
    const auto now = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration wait = std::chrono::milliseconds(kWaitSliceMs);
    if (now < bound) wait = std::min(wait, bound - now);  // wakes at the bound too
    shared.worker_ended.wait_for(hold, wait);
    if (count(false) == 0) break;
    // A worker in our own code always comes back; one inside the plug-in
    // may never.
    const bool bound_hit = std::chrono::steady_clock::now() >= bound;
    if (bound_hit && count(true) == count(false)) {
      workers_left_ = true;
      break;
    }
    shared.port.Post(0, kStopKey, nullptr);
  }
  // Copied under the lock, because once the lock is released a left-behind worker may clear its
  // flag at any time.
  bool running[kWorkerCount];
  for (int i = 0; i < kWorkerCount; ++i) running[i] = shared.workers[i].running;
  const int left_behind = workers_left_ ? count(false) : 0;
  shared.queue.clear();
  hold.unlock();

  for (size_t i = 0; i < threads_.size(); ++i) {
    if (!threads_[i].joinable()) continue;
    if (running[i]) {
      threads_[i].detach();  // keeps its own reference to |shared_|
    } else {
      // A worker whose flag is clear has only its unlock and return left, so this join ends
      // promptly.
      threads_[i].join();
    }
  }
  if (workers_left_) {
    LOG(ERROR) << "MessageWorkerPool: " << left_behind
               << " worker(s) still inside the plug-in after " << stop_wait_ms_
               << " ms; left behind";
  } else {
    // The port stays open while a worker is left behind, because that worker goes back to
    // port.Get.
    shared.port.Close();
  }
  workers_ended_ = true;
  return !workers_left_;
}

void MessageWorkerPool::WorkerLoop(std::shared_ptr<Shared> shared,
                                   MessageWorkerPool* owner, int index) {
  // The plug-in's code runs here: a stack overflow in it still gets a dump.
  jrn::platform::EnsureCrashStackForThisThread();
  t_shared = shared.get();
  t_index = index;
  for (;;) {
    jrn::platform::CompletionPacket packet;
    if (!shared->port.Get(&packet, jrn::platform::INFINITE)) break;
    if (packet.key == kStopKey) break;
    // After the stop, message packets are drained without being handled, so only stop packets end
    // workers.
    if (shared->stop_event.load()) continue;
    std::string text;
    bool taken = false;
    {
      std::lock_guard<std::mutex> hold(shared->lock);
      if (!shared->queue.empty()) {
        text = std::move(shared->queue.front());
        shared->queue.pop_front();
        taken = true;
      }
    }
    // The owner is alive here: the stop waits for a worker outside an
    // OutsideCall. After one, |owner| may be gone; only |shared| is used.
    if (taken) owner->HandleMessage(text);
  }
  t_shared = nullptr;
  // Cleared and notified under the lock, so the stop's count cannot miss the change between its
  // check and its wait.
  std::lock_guard<std::mutex> hold(shared->lock);
  shared->workers[index].running = false;
  shared->worker_ended.notify_all();
}
