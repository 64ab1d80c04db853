// The one spacing of GDELT request starts shared by the workbench screen and the monitored refresh.
#pragma once

#include "core/intel/IntelligenceRecords.hpp"
#include "core/sec/SECRequestThrottle.hpp"

#include <chrono>
#include <mutex>

namespace lv {

class CancelToken;

// The monotonic clock that keeps running while the system is suspended (CLOCK_BOOTTIME), so a
// machine woken from sleep does not wait out the spacing again.
class BootTimeWaitingClock final : public WaitingSteadyClock {
public:
  SteadyTime now() const override;
  void waitUntil(SteadyTime deadline, const CancelToken *cancel) const override;
};

class PublicIntelligenceThrottle {
public:
  static constexpr std::chrono::seconds kGdeltSpacing{6};

  // The first GDELT start may happen at once.
  explicit PublicIntelligenceThrottle(const WaitingSteadyClock &clock);
  PublicIntelligenceThrottle(const PublicIntelligenceThrottle &) = delete;
  PublicIntelligenceThrottle &operator=(const PublicIntelligenceThrottle &) = delete;

  // The process-wide instance on the boot-time clock, made on first use.
  static PublicIntelligenceThrottle &shared();

  // Returns once the request may start: Polymarket at once; GDELT callers one at a time, each at
  // least six seconds after the previous one was let through. Throws TaskCancelled, reserving
  // nothing, when the token is cancelled before or while a GDELT caller waits.
  void acquire(PublicIntelligenceProvider provider, const CancelToken *cancel = nullptr);

private:
  const WaitingSteadyClock &clock_;
  std::mutex mutex_; // never held while waiting
  SteadyTime nextGDELT_;
};

} // namespace lv
