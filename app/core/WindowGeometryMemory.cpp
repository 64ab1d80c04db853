// Restoring a window's stored geometry and storing it again after it settles.
#include "app/core/WindowGeometryMemory.hpp"

#include "app/core/TimerSource.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <utility>

namespace lv {

std::string windowGeometryKey(std::string_view windowIdentifier) {
  return "window.geometry." + std::string(windowIdentifier);
}

// The window is the parent, so this object is destroyed with it and needs no other owner.
WindowGeometryMemory::WindowGeometryMemory(QWidget &window, UserDefaults &defaults, std::string key,
                                           std::shared_ptr<TimerSource> timers)
    : QObject(&window), window_(&window), defaults_(defaults), key_(std::move(key)), timers_(std::move(timers)) {
  if (!timers_)
    timers_ = std::make_shared<QtTimerSource>(*this);
  // Restoring comes before the event filter is installed, so the move and resize it causes do not
  // schedule a save.
  if (const auto stored = defaults_.bytesValue(key_))
    restored_ = window.restoreGeometry(QByteArray::fromStdString(*stored));
  window.installEventFilter(this);
  if (QCoreApplication *application = QCoreApplication::instance())
    connect(application, &QCoreApplication::aboutToQuit, this, [this] { save(); });
}

WindowGeometryMemory::~WindowGeometryMemory() = default;

bool WindowGeometryMemory::eventFilter(QObject *watched, QEvent *event) {
  if (watched != window_)
    return false;
  switch (event->type()) {
  case QEvent::Move:
  case QEvent::Resize:
  case QEvent::WindowStateChange:
    // Moves of a window not on screen are ignored, since they are not places the user put it.
    if (window_->isVisible())
      scheduleSave();
    break;
  case QEvent::Hide:
  case QEvent::Close:
    save();
    break;
  default:
    break;
  }
  return false;
}

void WindowGeometryMemory::scheduleSave() {
  // Only the last of a burst of moves writes: an earlier timer finds a newer generation and does nothing.
  const std::uint64_t generation = ++generation_;
  QPointer<WindowGeometryMemory> self(this);
  // The timer cannot be withdrawn and may outlive this object, hence the guarded pointer. Three
  // quick moves take generations 1, 2 and 3; only the timer holding 3 still matches and saves.
  timers_->schedule(kGeometrySettleDelay, [self, generation] {
    if (self && self->generation_ == generation)
      self->save();
  });
}

void WindowGeometryMemory::save() {
  // Raising the generation also voids pending timers: a hide after generation 3 makes it 4, and
  // timer 3 does nothing.
  ++generation_;
  if (!window_)
    return;
  std::string geometry = window_->saveGeometry().toStdString();
  if (defaults_.bytesValue(key_) == geometry)
    return;
  defaults_.set(key_, DefaultsBytes{std::move(geometry)});
}

} // namespace lv
