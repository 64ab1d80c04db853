// The one spacing of SEC request starts shared by every SEC client of the process.
#pragma once

#include "core/foundation/Clock.hpp"

#include <chrono>
#include <mutex>

namespace lv {

class CancelToken;

// A steady clock that can also wait until an instant.
class WaitingSteadyClock : public SteadyClock {
public:
  // Returns at or after `deadline`; throws TaskCancelled as soon as the token is cancelled.
  // It may also return early; callers re-read now() and decide again.
  virtual void waitUntil(SteadyTime deadline, const CancelToken *cancel) const = 0;
};

// The real steady clock; a wait notices a cancel within a few milliseconds.
class SystemWaitingSteadyClock final : public WaitingSteadyClock {
public:
  SteadyTime now() const override;
  void waitUntil(SteadyTime deadline, const CancelToken *cancel) const override;
};

class SECRequestThrottle {
public:
  static constexpr std::chrono::milliseconds kSpacing{200};

  // The first start may happen at once.
  explicit SECRequestThrottle(const WaitingSteadyClock &clock);
  SECRequestThrottle(const SECRequestThrottle &) = delete;
  SECRequestThrottle &operator=(const SECRequestThrottle &) = delete;

  // The process-wide instance on the system clock, made on first use.
  static SECRequestThrottle &shared();

  // Returns once the caller may start one request, with that start reserved for it. Throws
  // TaskCancelled, reserving nothing, when the token is cancelled before or while it waits.
  void acquire(const CancelToken *cancel);

private:
  const WaitingSteadyClock &clock_;
  std::mutex mutex_;   // never held while waiting
  SteadyTime next_;
};

} // namespace lv
