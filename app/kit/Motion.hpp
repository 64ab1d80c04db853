// Animation timing of the kit: the reduce-motion switch, the ease-out curve and the look animator.
#pragma once

#include "app/kit/SurfacePainter.hpp"

#include <QEasingCurve>
#include <QObject>
#include <QVariantAnimation>

namespace lv {

// Process-wide; off at start. With it on, every kit transition jumps to its end state.
bool reduceMotion();
void setReduceMotion(bool on);

// The standard ease-out timing curve (control points 0, 0 and 0.58, 1).
QEasingCurve easeOutCurve();

// Holds a control's displayed look and eases it towards a target. A new target starts from
// whatever is displayed at that moment, so interrupted transitions never jump.
class LookAnimator : public QObject {
  Q_OBJECT
public:
  explicit LookAnimator(const SurfaceLook &initial, QObject *parent = nullptr);

  // Eases to `target` over `durationMs`; at once under reduce motion or when already there.
  void animateTo(const SurfaceLook &target, int durationMs);
  const SurfaceLook &current() const { return current_; }
  const SurfaceLook &target() const { return target_; }
  bool isRunning() const;
  // The running transition, for driving its clock in tests.
  QVariantAnimation &animation() { return animation_; }

signals:
  void changed();

private:
  SurfaceLook from_;
  SurfaceLook target_;
  SurfaceLook current_;
  QVariantAnimation animation_;
};

} // namespace lv
