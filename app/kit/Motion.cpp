// Animation timing of the kit: the reduce-motion switch, the ease-out curve and the look animator.
#include "app/kit/Motion.hpp"

#include <atomic>

namespace lv {

namespace {

std::atomic<bool> reduceMotionOn{false};

} // namespace

bool reduceMotion() { return reduceMotionOn.load(); }
void setReduceMotion(bool on) { reduceMotionOn.store(on); }

QEasingCurve easeOutCurve() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  return curve;
}

LookAnimator::LookAnimator(const SurfaceLook &initial, QObject *parent)
    : QObject(parent), from_(initial), target_(initial), current_(initial) {
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  animation_.setEasingCurve(easeOutCurve());
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
    current_ = blendLooks(from_, target_, value.toReal());
    emit changed();
  });
}

void LookAnimator::animateTo(const SurfaceLook &target, int durationMs) {
  if (target == target_ && (current_ == target_ || isRunning()))
    return;
  animation_.stop();
  target_ = target;
  if (reduceMotion() || durationMs <= 0 || current_ == target) {
    from_ = target;
    current_ = target;
    emit changed();
    return;
  }
  from_ = current_;
  animation_.setDuration(durationMs);
  animation_.start();
}

bool LookAnimator::isRunning() const { return animation_.state() == QAbstractAnimation::Running; }

} // namespace lv
