// Animation timing of the kit: the reduce-motion switch, the ease-out curve, springs and the animators.
#include "app/kit/Motion.hpp"

#include <QtMath>

#include <algorithm>
#include <atomic>
#include <cmath>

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

qreal Spring::progress(qreal seconds) const {
  if (seconds <= 0)
    return 0;
  const qreal omega = 2 * M_PI / std::max<qreal>(response, 1e-3);
  const qreal zeta = std::max<qreal>(dampingFraction, 0);
  if (zeta >= 1) // critically damped (overdamped springs are treated the same)
    return 1 - std::exp(-omega * seconds) * (1 + omega * seconds);
  const qreal damped = omega * std::sqrt(1 - zeta * zeta);
  const qreal decay = std::exp(-zeta * omega * seconds);
  return 1 - decay * (std::cos(damped * seconds) + zeta * omega / damped * std::sin(damped * seconds));
}

qreal Spring::settleSeconds() const {
  const qreal omega = 2 * M_PI / std::max<qreal>(response, 1e-3);
  const qreal zeta = std::clamp<qreal>(dampingFraction, 0.05, 1);
  // The envelope falls to a thousandth; the critical case needs a little longer for its linear term.
  return std::log(1000.0) / (zeta * omega) * (zeta >= 1 ? 1.4 : 1.0);
}

SpringAnimator::SpringAnimator(Spring spring, qreal initial, QObject *parent)
    : QObject(parent), spring_(spring), from_(initial), target_(initial), current_(initial) {
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
    const qreal fraction = value.toReal();
    current_ = fraction >= 1 ? target_ : from_ + (target_ - from_) * spring_.progress(fraction * spring_.settleSeconds());
    emit changed();
  });
}

void SpringAnimator::animateTo(qreal target) {
  if (target == target_ && (current_ == target_ || isRunning()))
    return;
  animation_.stop();
  target_ = target;
  if (reduceMotion() || current_ == target) {
    jumpTo(target);
    return;
  }
  from_ = current_;
  animation_.setDuration(std::max(1, qRound(spring_.settleSeconds() * 1000)));
  animation_.start();
}

void SpringAnimator::jumpTo(qreal value) {
  animation_.stop();
  from_ = value;
  target_ = value;
  current_ = value;
  emit changed();
}

bool SpringAnimator::isRunning() const { return animation_.state() == QAbstractAnimation::Running; }

} // namespace lv
