#include "Launcher/UI/background_threads.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace background_threads {
namespace {

struct Entry {
  std::string name;
  std::thread thread;
  bool done = false;
};

// Never destroyed: a thread still running when the process ends must not
// meet a destroyed lock.
struct State {
  std::mutex lock;
  std::condition_variable changed;
  std::list<Entry> entries;
};

State& GetState() {
  static State* state = new State;
  return *state;
}

// Joins finished threads (their thread-local clean-up included). Holds
// |state.lock|.
void ReapFinished(State& state) {
  for (auto it = state.entries.begin(); it != state.entries.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    if (it->thread.joinable()) it->thread.join();
    it = state.entries.erase(it);
  }
}

}  // namespace

void Start(const std::string& name, std::function<void()> body) {
  State& state = GetState();
  std::lock_guard<std::mutex> hold(state.lock);
  ReapFinished(state);
  state.entries.push_back(Entry{name, std::thread(), false});
  Entry* entry = &state.entries.back();
  entry->thread = std::thread([&state, entry, body = std::move(body)]() mutable {
    body();
    body = nullptr;  // what it captured goes before the thread counts as done
    std::lock_guard<std::mutex> done_hold(state.lock);
    entry->done = true;
    state.changed.notify_all();
  });
}

bool WaitAll(int timeout_ms) {
  State& state = GetState();
  std::unique_lock<std::mutex> hold(state.lock);
  const bool all_done =
      state.changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&state] {
        for (const Entry& entry : state.entries)
          if (!entry.done) return false;
        return true;
      });
  ReapFinished(state);
  return all_done;
}

std::vector<std::string> Running() {
  State& state = GetState();
  std::lock_guard<std::mutex> hold(state.lock);
  std::vector<std::string> names;
  for (const Entry& entry : state.entries)
    if (!entry.done) names.push_back(entry.name);
  return names;
}

}  // namespace background_threads
