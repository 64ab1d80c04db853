// Keeps where a window stood and how large it was, so the next session opens it there again.
#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QWidget;

namespace lv {

class TimerSource;
class UserDefaults;

// How long a window must stand still after a move or resize before its geometry is stored.
inline constexpr std::chrono::milliseconds kGeometrySettleDelay{750};

// The defaults key of a window's geometry: "window.geometry." and the window's identifier.
std::string windowGeometryKey(std::string_view windowIdentifier);

// Made on a window before it first shows. It restores the geometry stored under `key` (a value that
// no longer restores leaves the window as it was made; one on a screen that is gone lands on a screen
// that is there, as Qt places it), then stores
// the geometry again once the window stands still after moving or resizing, and at once when it hides
// or closes, and when the application is about to quit. The store coalesces the writes; nothing is
// written while the geometry is unchanged.
// Without `timers` it uses Qt's precise timers of its own.
class WindowGeometryMemory final : public QObject {
  Q_OBJECT

public:
  WindowGeometryMemory(QWidget &window, UserDefaults &defaults, std::string key,
                       std::shared_ptr<TimerSource> timers = {});
  ~WindowGeometryMemory() override;

  // Whether a stored geometry was put on the window.
  bool restored() const { return restored_; }
  // Stores the geometry now (when it changed); for owners that destroy a window still on screen.
  void saveNow() { save(); }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void scheduleSave();
  void save();

  QPointer<QWidget> window_;
  UserDefaults &defaults_;
  std::string key_;
  std::shared_ptr<TimerSource> timers_;
  std::uint64_t generation_ = 0;
  bool restored_ = false;
};

} // namespace lv
