// The request throttle: wait, re-check, then take the slot.
#include "core/sec/SECRequestThrottle.hpp"

#include "core/foundation/Http.hpp"
#include "core/sec/TaskCancelled.hpp"

#include <algorithm>
#include <thread>

namespace lv {
namespace {

// How often a real wait looks at its cancel token.
constexpr std::chrono::milliseconds kThrottleCancelPoll{5};

} // namespace

SteadyTime SystemWaitingSteadyClock::now() const { return std::chrono::steady_clock::now(); }

void SystemWaitingSteadyClock::waitUntil(SteadyTime deadline, const CancelToken *cancel) const {
  for (;;) {
    throwIfCancelled(cancel);
    const SteadyTime current = now();
    if (current >= deadline)
      return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - current, kThrottleCancelPoll));
  }
}

SECRequestThrottle::SECRequestThrottle(const WaitingSteadyClock &clock) : clock_(clock), next_(clock.now()) {}

SECRequestThrottle &SECRequestThrottle::shared() {
  static const SystemWaitingSteadyClock clock;
  static SECRequestThrottle instance(clock);
  return instance;
}

void SECRequestThrottle::acquire(const CancelToken *cancel) {
  std::unique_lock lock(mutex_);
  // Every waiter wakes at the same instant; the first to re-check takes the slot and the others
  // find `next_` moved on and wait again, so starts stay spaced whatever the number of waiters.
  for (;;) {
    const SteadyTime target = next_;
    if (clock_.now() >= target)
      break;
    lock.unlock();
    clock_.waitUntil(target, cancel);
    lock.lock();
  }
  throwIfCancelled(cancel);
  next_ = clock_.now() + kSpacing;
}

} // namespace lv
