// The GDELT request throttle: wait, re-check, then take the slot.
#include "core/intel/PublicIntelligenceThrottle.hpp"

#include "core/foundation/Http.hpp"
#include "core/sec/TaskCancelled.hpp"

#include <algorithm>
#include <thread>

#include <time.h>

namespace lv {
namespace {

// How often a real wait looks at its cancel token.
constexpr std::chrono::milliseconds kBootTimeCancelPoll{5};

} // namespace

SteadyTime BootTimeWaitingClock::now() const {
  timespec reading{};
  ::clock_gettime(CLOCK_BOOTTIME, &reading);
  const auto sinceBoot = std::chrono::seconds(reading.tv_sec) + std::chrono::nanoseconds(reading.tv_nsec);
  return SteadyTime(std::chrono::duration_cast<SteadyTime::duration>(sinceBoot));
}

void BootTimeWaitingClock::waitUntil(SteadyTime deadline, const CancelToken *cancel) const {
  for (;;) {
    lv::throwIfCancelled(cancel);
    const SteadyTime current = now();
    if (current >= deadline)
      return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - current, kBootTimeCancelPoll));
  }
}

PublicIntelligenceThrottle::PublicIntelligenceThrottle(const WaitingSteadyClock &clock)
    : clock_(clock), nextGDELT_(clock.now()) {}

PublicIntelligenceThrottle &PublicIntelligenceThrottle::shared() {
  static const BootTimeWaitingClock clock;
  static PublicIntelligenceThrottle instance(clock);
  return instance;
}

void PublicIntelligenceThrottle::acquire(PublicIntelligenceProvider provider, const CancelToken *cancel) {
  if (provider == PublicIntelligenceProvider::polymarket)
    return;
  std::unique_lock lock(mutex_);
  // Waiters wake together; the first to re-check takes the slot and the others wait again.
  for (;;) {
    const SteadyTime target = nextGDELT_;
    if (clock_.now() >= target)
      break;
    lock.unlock();
    clock_.waitUntil(target, cancel);
    lock.lock();
  }
  lv::throwIfCancelled(cancel);
  nextGDELT_ = clock_.now() + kGdeltSpacing;
}

} // namespace lv
