// Where the coordinator's sleeps come from: Qt's precise timers, or a hand-driven clock in tests.
#include "app/core/TimerSource.hpp"

#include <QObject>
#include <QTimer>


namespace lv {

void QtTimerSource::schedule(std::chrono::milliseconds delay, std::function<void()> fire) {
  QTimer::singleShot(delay, Qt::PreciseTimer, &context_, std::move(fire));
}

} // namespace lv
