// Where the coordinator's sleeps come from: Qt's precise timers, or a hand-driven clock in tests.
#include "app/core/TimerSource.hpp"

#include "core/foundation/Clock.hpp"

#include <QObject>
#include <QTimer>

#include <algorithm>

namespace lv {

void QtTimerSource::schedule(std::chrono::milliseconds delay, std::function<void()> fire) {
  QTimer::singleShot(delay, Qt::PreciseTimer, &context_, std::move(fire));
}

void ManualTimerSource::schedule(std::chrono::milliseconds delay, std::function<void()> fire) {
  pending_.push_back({clock_.steadyNow() + delay, nextOrder_++, std::move(fire)});
}

void ManualTimerSource::advance(std::chrono::duration<double> by) {
  const auto target = clock_.steadyNow() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(by);
  while (true) {
    const auto next = std::min_element(pending_.begin(), pending_.end(), [](const Pending &a, const Pending &b) {
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (next == pending_.end() || next->due > target)
      break;
    if (next->due > clock_.steadyNow())
      clock_.advance(next->due - clock_.steadyNow());
    auto fire = std::move(next->fire);
    pending_.erase(next);
    fire();
  }
  if (target > clock_.steadyNow())
    clock_.advance(target - clock_.steadyNow());
}

} // namespace lv
