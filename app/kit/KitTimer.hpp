// Time and wake-ups for the kit's timed views: the real clocks with Qt timers, or a hand-driven clock in tests.
#pragma once

#include "core/foundation/Clock.hpp"
#include "core/foundation/ManualTimerQueue.hpp"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace lv {

// The kit cannot reach the app core's timer source (the core sits above the kit), so its
// timed views take this small seam instead.
class KitTimer {
public:
  virtual ~KitTimer() = default;
  virtual Date wallNow() const = 0;
  virtual SteadyTime steadyNow() const = 0;
  // Calls `fire` once on the GUI thread after `delay`, unless `context` is destroyed first.
  // A timer cannot be withdrawn: whoever is woken decides whether the call still matters.
  virtual void schedule(QObject &context, std::chrono::milliseconds delay, std::function<void()> fire) = 0;
};

// The system clocks and precise Qt single-shot timers.
KitTimer &systemKitTimer();

// Timers on a ManualClock: nothing fires until advance() moves the clock past it.
class ManualKitTimer final : public KitTimer {
public:
  explicit ManualKitTimer(ManualClock &clock) : queue_(clock) {}
  Date wallNow() const override { return queue_.clock().now(); }
  SteadyTime steadyNow() const override { return queue_.clock().steadyNow(); }
  void schedule(QObject &context, std::chrono::milliseconds delay, std::function<void()> fire) override;

  // Moves the clock forward by `by`, firing each timer that falls due on the way in due order with
  // the clock standing at its due time; timers scheduled by a callback fire too when they fall inside.
  void advance(std::chrono::duration<double> by) { queue_.advance(by); }
  // Timers still waiting whose context is alive.
  std::size_t pendingCount() const { return queue_.pendingCount(); }

private:
  ManualTimerQueue queue_;
};

// Emits tick() every `interval` while running, on the kit timer. Stopping (or destroying the
// ticker) silences ticks already scheduled.
class FrameTicker : public QObject {
  Q_OBJECT
public:
  FrameTicker(KitTimer &timer, std::chrono::milliseconds interval, QObject *parent = nullptr);
  void start();
  void stop();
  bool isRunning() const { return running_; }
  KitTimer &timer() const { return timer_; }

signals:
  void tick();

private:
  void scheduleNext();

  KitTimer &timer_;
  std::chrono::milliseconds interval_;
  bool running_ = false;
  std::uint64_t generation_ = 0;
};

// About sixty frames a second, for the views that move continuously.
inline constexpr std::chrono::milliseconds kFrameInterval{16};

} // namespace lv
