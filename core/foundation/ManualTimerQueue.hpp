// Callbacks due on a ManualClock's steady face, fired only when a test moves the clock past them.
#pragma once

#include "core/foundation/Clock.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace lv {

class ManualTimerQueue {
public:
  explicit ManualTimerQueue(ManualClock &clock) : clock_(clock) {}

  // `alive`, when given, is asked at firing time: a dead timer is dropped unfired.
  void schedule(std::chrono::milliseconds delay, std::function<void()> fire, std::function<bool()> alive = {});

  // Moves the clock forward by `by`, firing each timer that falls due on the way in due order (same due
  // time: first scheduled first), with the clock standing at its due time. Timers scheduled by a
  // callback fire too when they fall inside.
  void advance(std::chrono::duration<double> by);

  // Timers still waiting whose owner is alive.
  std::size_t pendingCount() const;

  ManualClock &clock() const { return clock_; }

private:
  struct Pending {
    SteadyTime due;
    std::uint64_t order = 0;
    std::function<void()> fire;
    std::function<bool()> alive;
  };

  ManualClock &clock_;
  std::vector<Pending> pending_;
  std::uint64_t nextOrder_ = 0;
};

} // namespace lv
