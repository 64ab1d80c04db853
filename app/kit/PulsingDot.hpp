// A round status dot whose halo pulses outward, shown beside a live-status text.
#pragma once

#include "app/kit/KitAccessible.hpp"
#include "app/kit/KitTimer.hpp"

#include <QColor>
#include <QWidget>

#include <chrono>

namespace lv {

class PulseHalo;

struct HaloFrame {
  qreal scale = 1;
  qreal opacity = 0.5;
  bool operator==(const HaloFrame &) const = default;
};

inline constexpr std::chrono::milliseconds kPulseCycle{1400};

// Pure: each 1.4-second cycle eases out from scale 1 at opacity 0.5 to scale 2 at opacity 0,
// then starts again.
HaloFrame pulsingHaloFrame(std::chrono::duration<double> sinceStart);

// A square 2.5 × size across holding a size × size dot in `color` with a soft glow. The halo, a
// circle of the colour at 0.28 the size of the square, is drawn into the parent beneath its
// children, so at twice its scale it reaches past the square. It starts pulsing when first shown
// unless reduce motion is on at that moment, and then stays still. Hidden from assistive
// technologies; callers put a text beside it.
class PulsingDot : public QWidget, public AccessibleElement {
  Q_OBJECT
public:
  PulsingDot(const QColor &color, qreal size, KitTimer &timer = systemKitTimer(), QWidget *parent = nullptr);

  bool isAnimating() const { return animating_; }
  // The halo as drawn now.
  HaloFrame haloFrame() const { return frame_; }
  // Where the halo is drawn, in the parent's coordinates; empty without a parent.
  QRect haloRect() const;
  const QColor &color() const { return color_; }
  qreal dotSize() const { return size_; }

  QAccessible::Role accessibleRole() const override { return QAccessible::Graphic; }
  void addAccessibleState(QAccessible::State &state) const override { state.invisible = true; }

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void advanceFrame();

  QColor color_;
  qreal size_;
  KitTimer &timer_;
  FrameTicker *ticker_;
  PulseHalo *halo_;
  bool started_ = false;
  bool animating_ = false;
  SteadyTime start_{};
  HaloFrame frame_;
};

} // namespace lv
