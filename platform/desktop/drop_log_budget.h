// Keeps the lines about dropped or refused launches from flooding the log
// when a page asks in a loop: the first few drops of each second get a
// line of their own, the rest are counted and told in one line later.
//
// Threads: one object belongs to one thread (the window thread).
#ifndef JRN_PLATFORM_DESKTOP_DROP_LOG_BUDGET_H_
#define JRN_PLATFORM_DESKTOP_DROP_LOG_BUDGET_H_

#include <chrono>
#include <functional>

namespace jrn::platform {

class DropLogBudget {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr int kLinesPerSecond = 10;

  explicit DropLogBudget(Clock clock = std::chrono::steady_clock::now);

  // One drop now. True: it gets a line of its own; false: it is counted.
  // |*earlier| receives the count of an earlier second, once (0 mostly):
  // the caller tells it before this drop's line.
  bool Spend(int* earlier);
  // Everything counted so far, handed out once (when the asking stops).
  int TakeCounted();

 private:
  Clock clock_;
  std::chrono::steady_clock::time_point second_start_;
  int lines_ = 0;
  int counted_ = 0;
};

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_DESKTOP_DROP_LOG_BUDGET_H_
