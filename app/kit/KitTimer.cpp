// Time and wake-ups for the kit's timed views: the real clocks with Qt timers, or a hand-driven clock in tests.
#include "app/kit/KitTimer.hpp"

#include <QTimer>

#include <algorithm>

namespace lv {

namespace {

class SystemKitTimer final : public KitTimer {
public:
  Date wallNow() const override { return systemWallClock().now(); }
  SteadyTime steadyNow() const override { return systemSteadyClock().now(); }
  void schedule(QObject &context, std::chrono::milliseconds delay, std::function<void()> fire) override {
    QTimer::singleShot(delay, Qt::PreciseTimer, &context, std::move(fire));
  }
};

} // namespace

KitTimer &systemKitTimer() {
  static SystemKitTimer timer;
  return timer;
}

void ManualKitTimer::schedule(QObject &context, std::chrono::milliseconds delay, std::function<void()> fire) {
  pending_.push_back({clock_.steadyNow() + delay, nextOrder_++, QPointer<QObject>(&context), std::move(fire)});
}

void ManualKitTimer::advance(std::chrono::duration<double> by) {
  const SteadyTime target = clock_.steadyNow() + std::chrono::round<SteadyTime::duration>(by);
  while (true) {
    const auto next = std::min_element(pending_.begin(), pending_.end(), [](const Pending &a, const Pending &b) {
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (next == pending_.end() || next->due > target)
      break;
    if (next->due > clock_.steadyNow())
      clock_.advance(next->due - clock_.steadyNow());
    Pending due = std::move(*next);
    pending_.erase(next);
    if (due.context)
      due.fire();
  }
  if (target > clock_.steadyNow())
    clock_.advance(target - clock_.steadyNow());
}

std::size_t ManualKitTimer::pendingCount() const {
  return static_cast<std::size_t>(
      std::count_if(pending_.begin(), pending_.end(), [](const Pending &pending) { return !pending.context.isNull(); }));
}

FrameTicker::FrameTicker(KitTimer &timer, std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent), timer_(timer), interval_(interval) {}

void FrameTicker::start() {
  if (running_)
    return;
  running_ = true;
  ++generation_;
  scheduleNext();
}

void FrameTicker::stop() {
  running_ = false;
  ++generation_;
}

void FrameTicker::scheduleNext() {
  const std::uint64_t generation = generation_;
  timer_.schedule(*this, interval_, [this, generation] {
    if (!running_ || generation != generation_)
      return;
    scheduleNext();
    emit tick();
  });
}

} // namespace lv
