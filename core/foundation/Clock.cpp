// The real clocks, their shared instances and the hand-driven test clock.
#include "core/foundation/Clock.hpp"

#include <cassert>

namespace lv {

Date SystemWallClock::now() const { return Date(std::chrono::system_clock::now()); }

SteadyTime SystemSteadyClock::now() const { return std::chrono::steady_clock::now(); }

WallClock &systemWallClock() {
  static SystemWallClock clock;
  return clock;
}

SteadyClock &systemSteadyClock() {
  static SystemSteadyClock clock;
  return clock;
}

// The steady face starts well after its epoch so that a default-constructed time point
// never reads as "now".
ManualClock::ManualClock(Date start) : wall_(start), steady_(SteadyTime{} + std::chrono::hours(24)) {}

Date ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

SteadyTime ManualClock::steadyNow() const {
  std::lock_guard lock(mutex_);
  return steady_;
}

void ManualClock::advance(std::chrono::duration<double> by) {
  assert(by.count() >= 0 && "a steady clock never moves back");
  std::lock_guard lock(mutex_);
  wall_ += by;
  steady_ += std::chrono::round<SteadyTime::duration>(by);
}

void ManualClock::setWall(Date date) {
  std::lock_guard lock(mutex_);
  wall_ = date;
}

} // namespace lv
