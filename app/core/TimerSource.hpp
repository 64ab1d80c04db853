// Where the coordinator's sleeps come from: Qt's precise timers, or a hand-driven clock in tests.
#pragma once

#include "core/foundation/ManualTimerQueue.hpp"

#include <chrono>
#include <functional>
#include <utility>

class QObject;

namespace lv {

// Calls `fire` once, on the GUI thread, after `delay` on a monotonic clock. A timer cannot be
// withdrawn: whoever is woken decides whether the call still matters.
class TimerSource {
public:
  virtual ~TimerSource() = default;
  virtual void schedule(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
};

// Precise single-shot timers owned by `context`: they die with it and never fire afterwards.
class QtTimerSource final : public TimerSource {
public:
  explicit QtTimerSource(QObject &context) : context_(context) {}
  void schedule(std::chrono::milliseconds delay, std::function<void()> fire) override;

private:
  QObject &context_;
};

// Timers on a ManualClock's steady face: nothing fires until advance() moves the clock past it.
class ManualTimerSource final : public TimerSource {
public:
  explicit ManualTimerSource(ManualClock &clock) : queue_(clock) {}
  void schedule(std::chrono::milliseconds delay, std::function<void()> fire) override {
    queue_.schedule(delay, std::move(fire));
  }

  // Moves the clock forward by `by`, firing each timer that falls due on the way in due order, with
  // the clock standing at its due time. Timers scheduled by a callback fire too when they fall inside.
  void advance(std::chrono::duration<double> by) { queue_.advance(by); }
  std::size_t pendingCount() const { return queue_.pendingCount(); }

private:
  ManualTimerQueue queue_;
};

} // namespace lv
