// Injectable clocks: the wall clock for timestamps, the steady clock for ages and timers.
#pragma once

#include "core/foundation/Dates.hpp"

#include <chrono>
#include <mutex>

namespace lv {

using SteadyTime = std::chrono::steady_clock::time_point;

class WallClock {
public:
  virtual ~WallClock() = default;
  virtual Date now() const = 0;
};

class SteadyClock {
public:
  virtual ~SteadyClock() = default;
  virtual SteadyTime now() const = 0;
};

class SystemWallClock final : public WallClock {
public:
  Date now() const override;
};

class SystemSteadyClock final : public SteadyClock {
public:
  SteadyTime now() const override;
};

// Shared instances of the real clocks, for production defaults.
WallClock &systemWallClock();
SteadyClock &systemSteadyClock();

// A hand-driven clock for tests: both faces move only when told.
// Use steady() where a SteadyClock is wanted.
class ManualClock final : public WallClock {
public:
  explicit ManualClock(Date start = dateFromUnixSeconds(1'700'000'000));
  Date now() const override;
  SteadyTime steadyNow() const;
  void advance(std::chrono::duration<double> by);   // moves both faces forward
  void setWall(Date date);                           // moves the wall face only (may step back)

private:
  class SteadyFace final : public SteadyClock {
  public:
    explicit SteadyFace(const ManualClock &owner) : owner_(owner) {}
    SteadyTime now() const override { return owner_.steadyNow(); }

  private:
    const ManualClock &owner_;
  };

public:
  // The steady face as its own interface object (SteadyClock::now clashes with WallClock::now).
  const SteadyClock &steady() const { return steadyFace_; }

private:
  mutable std::mutex mutex_;
  Date wall_;
  SteadyTime steady_;
  SteadyFace steadyFace_{*this};
};

} // namespace lv
