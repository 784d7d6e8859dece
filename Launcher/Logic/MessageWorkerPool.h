// Three worker threads that take text messages off a queue, one per packet
// of a completion port; a packet with key 0 ends a worker.
// EnqueueMessage may be called from any thread; construction and
// destruction belong to one owner thread.
//
// What a worker touches outside HandleMessage (port, queue, flags) is
// shared between the pool and its workers, so a worker the stop left behind
// inside foreign code finds it alive whenever it comes back.
#ifndef LAUNCHER_LOGIC_MESSAGE_WORKER_POOL_H_
#define LAUNCHER_LOGIC_MESSAGE_WORKER_POOL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class MessageWorkerPool {
 public:
  static constexpr int kWorkerCount = 3;
  // How long the stop waits for a worker inside foreign code before it is
  // left behind: a healthy plug-in call ends in milliseconds, and an exit
  // that hangs on a dead one is worse than an abandoned thread.
  static constexpr uint32_t kStopWaitMs = 2000;

  MessageWorkerPool();  // starts the workers
  virtual ~MessageWorkerPool();
  MessageWorkerPool(const MessageWorkerPool&) = delete;
  MessageWorkerPool& operator=(const MessageWorkerPool&) = delete;

  // Appends |text| and posts one packet for it. Once the pool is stopping
  // the message is kept until the queue is discarded and never handled.
  void EnqueueMessage(const std::string& text);
  // True from the moment destruction signalled the stop event.
  bool IsStopping() const;

 protected:
  // Runs on a worker thread; up to three calls at the same time.
  virtual void HandleMessage(const std::string& text) = 0;

  // Marks the calling worker, for one scope, as inside code the pool does
  // not own (the plug-in). A worker that stays marked past kStopWaitMs is
  // left behind by the stop; so from construction on, HandleMessage may
  // touch only its locals and state it holds shared, never the pool's
  // owner. Outside a worker thread it does nothing. Worker threads only.
  class OutsideCall {
   public:
    OutsideCall();
    ~OutsideCall();
    OutsideCall(const OutsideCall&) = delete;
    OutsideCall& operator=(const OutsideCall&) = delete;
  };

  // Signals the stop event and waits for the workers, posting one more
  // key-0 packet per second; then discards the queue. Workers still inside
  // an OutsideCall after kStopWaitMs are detached and left behind (with
  // the shared state they hold); workers anywhere else are waited for.
  // False when a worker was left behind. Idempotent. A derived destructor
  // calls it first, so no worker is inside HandleMessage while the derived
  // part is torn down. Owner thread.
  bool StopWorkers();
  // A shorter bound, for tests of the stop itself. Before the stop.
  void SetStopWaitForTesting(uint32_t ms) { stop_wait_ms_ = ms; }

 private:
  struct Shared;
  static void WorkerLoop(std::shared_ptr<Shared> shared,
                         MessageWorkerPool* owner, int index);

  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> threads_;
  bool workers_ended_ = false;
  bool workers_left_ = false;
  uint32_t stop_wait_ms_ = kStopWaitMs;
};

#endif  // LAUNCHER_LOGIC_MESSAGE_WORKER_POOL_H_
