// A hand-driven waiting clock for tests of code that waits on the SEC throttle.
#pragma once

#include "core/sec/SECRequestThrottle.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace lv {

class ManualWaitingClock final : public WaitingSteadyClock {
public:
  // With `jumpOnWait` a wait moves the clock to its deadline at once, so code under test runs
  // through its waits; without it a wait blocks until advance() passes the deadline.
  explicit ManualWaitingClock(bool jumpOnWait = false);

  SteadyTime now() const override;
  void waitUntil(SteadyTime deadline, const CancelToken *cancel) const override;

  void advance(std::chrono::duration<double> by);
  // Seconds since construction.
  double elapsed() const;
  std::size_t waiterCount() const;
  // Blocks until `count` callers wait (or a few seconds passed); false on the time-out.
  bool awaitWaiters(std::size_t count) const;

private:
  bool jumpOnWait_;
  SteadyTime start_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable SteadyTime now_;
  mutable std::size_t waiters_ = 0;
};

} // namespace lv
