// Counts the calls that are inside the plug-in library and, once closed,
// lets no new call in. Closing and waiting lets the owner release the
// library only when no thread still runs its code. Thread-safe.
#ifndef LAUNCHER_LOGIC_PLUGIN_CALL_GATE_H_
#define LAUNCHER_LOGIC_PLUGIN_CALL_GATE_H_

#include <condition_variable>
#include <functional>
#include <mutex>

class PluginCallGate {
 public:
  // False once closed; a true result must be matched by Leave.
  bool Enter();
  void Leave();
  void Close();
  bool closed() const;
  // Waits until no call is inside, in slices of |slice_ms|; |on_slice| runs
  // after every slice that ended with calls still inside.
  void WaitIdle(unsigned slice_ms, const std::function<void(int)>& on_slice);

 private:
  mutable std::mutex lock_;
  std::condition_variable idle_;
  int inside_ = 0;
  bool closed_ = false;
};

// Enter/Leave for one scope.
class PluginCall {
 public:
  explicit PluginCall(PluginCallGate& gate) : gate_(gate), entered_(gate.Enter()) {}
  ~PluginCall() {
    if (entered_) gate_.Leave();
  }
  PluginCall(const PluginCall&) = delete;
  PluginCall& operator=(const PluginCall&) = delete;
  bool entered() const { return entered_; }

 private:
  PluginCallGate& gate_;
  bool entered_;
};

#endif  // LAUNCHER_LOGIC_PLUGIN_CALL_GATE_H_
