// Page messages per second through VivOdorHost to the sample library and
// back through the reply callback, and the latency of each round trip.
//   plugin_host_bench [messages]     (default 20000)
// Prints: burst throughput and median/p99 latency, then the median of
// one-at-a-time round trips.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "Launcher/Logic/VivOdorHost.h"
#include "platform/os/module_path.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts replies and stamps each one's arrival time by message number, so the sending thread can
// wait for a given total and then read the timings.
class Receiver : public VivOdorReplyHandler {
 public:
  // One arrival slot per message number from 0 to count-1.
  explicit Receiver(size_t count) : arrived_at_(count) {}
  // The reply text is expected to be the sent text "m<number>": skipping its first character and
  // parsing the rest gives the slot, so "m42" stamps arrived_at_[42].
  void OnHandleVivOdorMsgReply(int32_t, const char* data, int32_t length) override {
    size_t id = std::strtoul(std::string(data, length).c_str() + 1, nullptr, 10);
    // A number outside the slots is still counted below but gets no timestamp.
    if (id < arrived_at_.size()) arrived_at_[id] = Clock::now();
    std::lock_guard<std::mutex> hold(lock_);
    // The count is kept under the lock so that WaitFor's predicate and this increment cannot
    // interleave and lose a wakeup.
    ++received_;
    done_.notify_all();
  }
  // Blocks until at least |count| replies have arrived in total since construction, not since the
  // last call.
  void WaitFor(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold, [&] { return received_ >= count; });
  }
  std::vector<Clock::time_point> arrived_at_;

 private:
  std::mutex lock_;
  std::condition_variable done_;
  size_t received_ = 0;
};

// Takes |values| by value so the caller's order survives the sort, then picks the entry at
// p*(n-1), truncated: for 20000 values, p 0.99 gives index 19799 and p 0.5 gives 9999.
double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * (values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  // An argument that does not parse as a number gives 0 messages.
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  unsetenv("VORNUI_SAMPLE_RECORD");
  unsetenv("VORNUI_SAMPLE_CONTROL");

  // Declared outside the host's scope so it outlives the host that calls it back.
  Receiver burst(count);
  {
    VivOdorHost host(jrn::platform::ExecutableDir());
    VivOdorHost::StartInfo info;
    info.reply_handler = &burst;
    host.RunStartSequence(info);
    // Without a loaded library no reply would ever come and WaitFor would block forever, so the
    // run stops here.
    if (!host.started()) {
      std::fprintf(stderr, "sample library not loaded from %s\n", host.library_path().c_str());
      return 1;
    }
    std::vector<Clock::time_point> sent_at(count);
    const auto start = Clock::now();
    // All messages are queued before any wait, so the latency of later messages includes the time
    // spent behind earlier ones.
    for (size_t i = 0; i < count; ++i) {
      sent_at[i] = Clock::now();
      host.EnqueueMessage("m" + std::to_string(i));
    }
    burst.WaitFor(count);
    const auto end = Clock::now();
    std::vector<double> latency_us(count);
    for (size_t i = 0; i < count; ++i)
      latency_us[i] = std::chrono::duration<double, std::micro>(burst.arrived_at_[i] - sent_at[i]).count();
    const double seconds = std::chrono::duration<double>(end - start).count();
    std::printf("burst: %zu messages in %.3f s = %.0f messages/s\n", count, seconds,
                count / seconds);
    std::printf("burst latency: median %.1f us, p99 %.1f us (includes queueing)\n",
                Percentile(latency_us, 0.5), Percentile(latency_us, 0.99));
    // Runs while |burst| is still alive, before the scope ends and destroys the host.
    host.RunStopSequence();
  }

  // The one-at-a-time phase is capped at 5000 round trips to bound its run time.
  const size_t rounds = std::min<size_t>(count, 5000);
  // A fresh receiver and host, so reply numbers and the received count start again at 0.
  Receiver single(rounds);
  {
    VivOdorHost host(jrn::platform::ExecutableDir());
    VivOdorHost::StartInfo info;
    info.reply_handler = &single;
    host.RunStartSequence(info);
    std::vector<double> round_trip_us(rounds);
    for (size_t i = 0; i < rounds; ++i) {
      const auto sent = Clock::now();
      host.EnqueueMessage("m" + std::to_string(i));
      // Waiting for i+1 replies keeps exactly one message in flight, so each figure is a pure
      // round trip with no queueing.
      single.WaitFor(i + 1);
      round_trip_us[i] = std::chrono::duration<double, std::micro>(single.arrived_at_[i] - sent).count();
    }
    std::printf("one at a time: %zu round trips, median %.1f us, p99 %.1f us\n", rounds,
                Percentile(round_trip_us, 0.5), Percentile(round_trip_us, 0.99));
    host.RunStopSequence();
  }
  return 0;
}
