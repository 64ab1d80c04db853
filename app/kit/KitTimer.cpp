// Time and wake-ups for the kit's timed views: the real clocks with Qt timers, or a hand-driven clock in tests.
#include "app/kit/KitTimer.hpp"

#include <QTimer>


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
  QPointer<QObject> guard(&context);
  queue_.schedule(delay, std::move(fire), [guard] { return !guard.isNull(); });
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
