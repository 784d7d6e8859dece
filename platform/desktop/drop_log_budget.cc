/*
 * Grants kLinesPerSecond lines in each one-second window of the injected clock and counts the rest
 * until a later window starts.
 */
#include "platform/desktop/drop_log_budget.h"

namespace jrn::platform {

namespace {
constexpr std::chrono::seconds kSecond{1};
}  // namespace

DropLogBudget::DropLogBudget(Clock clock)
    : clock_(std::move(clock)), second_start_(clock_() - kSecond) {}

bool DropLogBudget::Spend(int* earlier) {
  *earlier = 0;
  const auto now = clock_();
  // A clock that went back also opens a fresh window. The 11th drop within one second returns
  // false.
  if (now - second_start_ >= kSecond || now < second_start_) {
    *earlier = TakeCounted();
    second_start_ = now;
    lines_ = 0;
  }
  if (lines_ < kLinesPerSecond) {
    ++lines_;
    return true;
  }
  ++counted_;
  return false;
}

int DropLogBudget::TakeCounted() {
  const int counted = counted_;
  counted_ = 0;
  return counted;
}

}  // namespace jrn::platform
