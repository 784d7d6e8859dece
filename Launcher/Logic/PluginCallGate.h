// Counts the calls that are inside the plug-in library and, once closed,
// lets no new call in. Closing and waiting lets the owner release the
// library only when no thread still runs its code. Thread-safe.
#ifndef LAUNCHER_LOGIC_PLUGIN_CALL_GATE_H_
#define LAUNCHER_LOGIC_PLUGIN_CALL_GATE_H_

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class PluginCallGate {
 public:
  // False once closed; a true result must be matched by Leave. |name| is
  // the export being called (a literal), kept for the log.
  bool Enter(const char* name = "call");
  void Leave(const char* name = "call");
  void Close();
  bool closed() const;
  // True when no call is inside within |timeout_ms|; false at the bound,
  // with the calls still inside left running.
  bool WaitIdle(unsigned timeout_ms);
  // The names of the calls inside, e.g. "VivOdor_SendMsg x2"; "" when none.
  std::string Inside() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable idle_;
  std::vector<const char*> inside_;
  bool closed_ = false;
};

// Enter/Leave for one scope.
class PluginCall {
 public:
  explicit PluginCall(PluginCallGate& gate, const char* name = "call")
      : gate_(gate), name_(name), entered_(gate.Enter(name)) {}
  ~PluginCall() {
    if (entered_) gate_.Leave(name_);
  }
  PluginCall(const PluginCall&) = delete;
  PluginCall& operator=(const PluginCall&) = delete;
  bool entered() const { return entered_; }

 private:
  PluginCallGate& gate_;
  const char* name_;
  bool entered_;
};

#endif  // LAUNCHER_LOGIC_PLUGIN_CALL_GATE_H_
