// Three worker threads that take text messages off a queue, one per packet
// of a completion port; a packet with key 0 ends a worker.
// EnqueueMessage may be called from any thread; construction and
// destruction belong to one owner thread.
#ifndef LAUNCHER_LOGIC_MESSAGE_WORKER_POOL_H_
#define LAUNCHER_LOGIC_MESSAGE_WORKER_POOL_H_

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/os/completion_port.h"
#include "platform/os/thread_group.h"

class MessageWorkerPool {
 public:
  static constexpr int kWorkerCount = 3;

  MessageWorkerPool();  // starts the workers
  virtual ~MessageWorkerPool();
  MessageWorkerPool(const MessageWorkerPool&) = delete;
  MessageWorkerPool& operator=(const MessageWorkerPool&) = delete;

  // Appends |text| and posts one packet for it. Once the pool is stopping
  // the message is kept until the queue is discarded and never handled.
  void EnqueueMessage(const std::string& text);
  // True from the moment destruction signalled the stop event.
  bool IsStopping() const { return stop_event_.load(); }

 protected:
  // Runs on a worker thread; up to three calls at the same time.
  virtual void HandleMessage(const std::string& text) = 0;

  // Signals the stop event and waits for the workers in one-second slices,
  // posting one more key-0 packet per slice; then discards the queue.
  // Idempotent. A derived destructor calls it first, so no worker is inside
  // HandleMessage while the derived part is torn down.
  void StopWorkers();

 private:
  void WorkerLoop();

  std::unique_ptr<jrn::platform::CompletionPort> port_;
  std::atomic<bool> stop_event_{false};
  jrn::platform::ThreadGroup workers_;
  int worker_count_ = kWorkerCount;
  std::deque<std::string> queue_;
  std::mutex lock_;
  bool workers_ended_ = false;
};

#endif  // LAUNCHER_LOGIC_MESSAGE_WORKER_POOL_H_
